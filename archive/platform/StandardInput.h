// Standard input as a file the component can open by name: an archive piped into the program is
// copied into an unnamed temporary file, which nothing has to remove however the process ends.
#pragma once

#include <string>

#include "UniqueFd.h"

namespace platform {

// Copies standard input to its end into a new unnamed file in $TMPDIR (/tmp by default); 0 or
// the OS error.
int SpoolStandardInput(UniqueFd& out);
// A name under which an open descriptor of this process can be opened again.
std::string DescriptorPath(int fd);

}  // namespace platform
