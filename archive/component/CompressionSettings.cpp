/*
 * Turns the component's compression fields into the named settings list that PassSettings hands to
 * the writing handler. It also works out the largest LZMA dictionary those settings give, which
 * StartVerifier uses to bound its decoder. Both map the five strengths to levels through LevelOf,
 * so a change there moves both results together.
 */
#include "CompressionSettings.h"

#include <algorithm>

#include "SevenZip.h"

namespace {

// Levels 0 to 9 as the library counts them. SAVE gives 0, which LzmaDictionaryBound treats as
// stored, with no dictionary.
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

uint32_t LzmaDictionaryBound(const TSevenZip& component) {
  if (component.LZMACompressType != TCompressType::LZMA) return 0;
  if (component.LZMAStrength > 0) return uint32_t(1) << std::min<uint32_t>(component.LZMAStrength, 31);
  const uint32_t level = LevelOf(component.LZMACompressStrength);
  if (level == 0) return 0;  // stored, not compressed
  // Level 3 gives 3*2+16 = 22, so 4 MiB. Level 5 gives 25, so 32 MiB. Level 9 gives 29, capped at
  // 28, so 256 MiB.
  return uint32_t(1) << (level <= 4 ? level * 2 + 16 : std::min<uint32_t>(level + 20, 28));
}
