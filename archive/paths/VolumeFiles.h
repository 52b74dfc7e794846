// The volume table shared by the output and input streams: one record per volume file.
#pragma once

#include <vector>

#include "ArchiveTypes.h"
#include "UniqueFd.h"

struct TFiles {
  WideString Name;            // the volume's file name
  platform::UniqueFd Handle;  // open descriptor, or none
  int64_t Size = 0;           // byte count; 0 when not open
  bool Removable = false;     // the volume's medium is removable
};
using TArrayOfFiles = std::vector<TFiles>;
