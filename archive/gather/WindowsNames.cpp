#include "WindowsNames.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "WidePath.h"

namespace {

bool IsAsciiLetterOrDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

char16_t AsciiUpper(char16_t c) {
  return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

}  // namespace

bool WindowsCanHoldName(const WideString& name) {
  if (name.empty()) return true;
  if (name.back() == u'.' || name.back() == u' ') return false;
  // Windows takes the part before the first dot, spaces at its end dropped, for the device.
  size_t end = name.find(u'.');
  if (end == WideString::npos) end = name.size();
  while (end > 0 && name[end - 1] == u' ') --end;
  if (end != 3 && end != 4) return true;
  WideString stem;
  for (size_t i = 0; i < 3; ++i) {
    if (!IsAsciiLetterOrDigit(name[i])) return true;
    stem += AsciiUpper(name[i]);
  }
  if (end == 3) return stem != u"CON" && stem != u"PRN" && stem != u"AUX" && stem != u"NUL";
  // COM and LPT with a digit 1 to 9, or with a superscript one, two or three, which Windows
  // takes for the same devices.
  const char16_t digit = name[3];
  const bool numbered =
      (stem == u"COM" || stem == u"LPT") &&
      ((digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3');
  return !numbered;
}

bool WindowsCanCreateName(const WideString& name) {
  // A ":" names a stream of a file (ads.z:stream writes into ads.z), not a file.
  return !name.empty() && WindowsCanHoldName(name) && name.find(u':') == WideString::npos;
}

int64_t CaseTwinOf(const TWideStringArray& names, uint32_t count) {
  // One hash a name, sorted: the upper-cased copies are made only for names whose hashes meet, so
  // a job over many files holds 16 bytes a file for this, not a second copy of every name.
  std::vector<std::pair<size_t, uint32_t>> hashes;
  hashes.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const WideString upper = UpperCaseWide(names[i]);
    hashes.emplace_back(std::hash<std::u16string_view>()(upper), i);
  }
  std::sort(hashes.begin(), hashes.end());
  int64_t twin = -1;
  for (size_t i = 0; i < hashes.size();) {
    size_t j = i + 1;
    while (j < hashes.size() && hashes[j].first == hashes[i].first) ++j;
    for (size_t a = i; a < j; ++a)
      for (size_t b = a + 1; b < j; ++b) {
        const uint32_t first = hashes[a].second, second = hashes[b].second;
        if (names[first] != names[second] && UpperCaseWide(names[first]) == UpperCaseWide(names[second]))
          twin =
              twin < 0 ? int64_t(std::max(first, second)) : std::min(twin, int64_t(std::max(first, second)));
      }
    i = j;
  }
  return twin;
}
