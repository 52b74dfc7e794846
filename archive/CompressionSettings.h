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
