// Standard input as a file the component can open by name: an archive piped into the program is
// copied into an unnamed temporary file, which nothing has to remove however the process ends.
#pragma once

#include <cstdint>
#include <string>

#include "UniqueFd.h"

namespace platform {

// The free space a copy of standard input leaves on the temporary's file system: a share of it,
// and no more than a fixed amount (see StandardInput.cpp for why this is the bound).
constexpr unsigned kStandardInputReservePercent = 5;
constexpr uint64_t kMaxStandardInputReserve = uint64_t(1) << 30;

// Copies standard input to its end into a new unnamed file in $TMPDIR (/tmp by default); 0 or
// the OS error. The copy stops with ENOSPC, and nothing is kept, before the file system holding it
// would have less free space than the reserve.
[[nodiscard]] int SpoolStandardInput(UniqueFd& out);
// A name under which an open descriptor of this process can be opened again.
std::string DescriptorPath(int fd);

}  // namespace platform
