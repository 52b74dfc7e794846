// What a name may be and what it matches: patterns, lengths, and whose rules names follow.
#include "FileSystem.h"

namespace platform {

bool NameMatches(const std::u16string& pattern, const std::u16string& name) {
  if (pattern == u"*.*" || pattern == u"*") return true;
  // Case-insensitive, as the file system compares names.
  std::u16string p = pattern, n = name;
  UpperCaseUnits(p);
  UpperCaseUnits(n);
  size_t pi = 0, ni = 0, starP = std::u16string::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == u'?' || p[pi] == n[ni])) {
      ++pi, ++ni;
    } else if (pi < p.size() && p[pi] == u'*') {
      starP = pi++;
      starN = ni;
    } else if (starP != std::u16string::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  return pi == p.size();
}

bool NameFits(const std::u16string& name) {
  return name.size() <= 255;  // NTFS, FAT32 and exFAT: 255 UTF-16 units a name
}

bool NamesFollowWindowsRules() {
  return true;
}

}  // namespace platform
