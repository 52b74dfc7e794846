// The component's minimal list of UTF-16 strings.
#pragma once

#include "ArchiveTypes.h"

class TWideStringList_ {
 public:
  TWideStringList_() { Clear(); }
  void Add(const WideString& s) {
    FStrings.push_back(s);
    FStringCount = int32_t(FStrings.size());
  }
  void Clear() {
    FStrings.clear();
    FStringCount = 0;
  }

  TWideStringArray FStrings;
  int32_t FStringCount = 0;  // always the length of FStrings
};
