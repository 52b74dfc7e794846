/*
 * Turns the component's compression options into the ordered name/value list the writing handler
 * receives. With LZMA it carries level, solid mode, an optional dictionary and the method;
 * otherwise it carries the PPMd method with fixed order and memory values. Header encryption is
 * added last, for either method.
 */
#include "CompressionSettings.h"

#include "SevenZip.h"

namespace {

// Maps a strength to the library's level, 0 to 9; a value outside the five cases gets 5, the same
// as NORMAL.
uint32_t LevelOf(TCompressStrength strength) {
  switch (strength) {
    case TCompressStrength::SAVE:
      return 0;
    case TCompressStrength::FAST:
      return 3;
    case TCompressStrength::NORMAL:
      return 5;
    case TCompressStrength::MAXIMUM:
      return 7;
    case TCompressStrength::ULTRA:
      return 9;
  }
  return 5;
}

}  // namespace

std::vector<TCompressionSetting> BuildCompressionSettings(const TSevenZip& component) {
  std::vector<TCompressionSetting> list;
  if (component.LZMACompressType == TCompressType::LZMA) {
    list.push_back({u"X", LevelOf(component.LZMACompressStrength)});
    list.push_back({u"s", WideString(component.AddOptions.Has(AddOptsEnum::AddSolid) ? u"on" : u"off")});
    // Only a positive LZMAStrength adds "d"; zero leaves the library's own dictionary choice.
    if (component.LZMAStrength > 0) list.push_back({u"d", uint32_t(component.LZMAStrength)});
    // Without it this library writes LZMA2, which the readers inside the launchers cannot open.
    list.push_back({u"0", WideString(u"LZMA")});
  } else {
    list.push_back({u"0", WideString(u"PPMd")});
    if (component.LPPMDsize > 0) list.push_back({u"o", uint32_t(10)});
    if (component.LPPMDmem > 0) list.push_back({u"mem", uint32_t(30)});
  }
  if (!component.Password.empty() && component.AddOptions.Has(AddOptsEnum::AddEncryptFilename))
    list.push_back({u"he", WideString(u"on")});
  return list;
}
