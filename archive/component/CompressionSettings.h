// The settings list that Add hands to the writing handler, built from the component's
// compression settings.
#pragma once

#include <variant>
#include <vector>

#include "ArchiveTypes.h"

class TSevenZip;

struct TCompressionSetting {
  WideString Name;                           // as the library spells it ("X", "s", ...)
  std::variant<uint32_t, WideString> Value;  // VT_UI4 or VT_BSTR
};

std::vector<TCompressionSetting> BuildCompressionSettings(const TSevenZip& component);
// The largest LZMA dictionary the handler gives an item under these settings: the one set, else
// its level's (64 KiB times 4 to the level up to level 4, then 2 to the power of 20 plus the level,
// at most 256 MiB). An item smaller than it gets a smaller one. 0 for a method other than LZMA.
uint32_t LzmaDictionaryBound(const TSevenZip& component);
