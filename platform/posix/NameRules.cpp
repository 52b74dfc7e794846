// What a name may be and what it matches: patterns, lengths, and whose rules names follow.
#include <fnmatch.h>

#include <climits>

#include "FileSystem.h"
#include "NativeNames.h"

namespace platform {

bool NameMatches(const std::u16string& pattern, const std::u16string& name) {
  if (pattern == u"*.*" || pattern == u"*") return true;
  return ::fnmatch(NativePath(pattern).c_str(), NativePath(name).c_str(), FNM_PERIOD) == 0;
}

bool NameFits(const std::u16string& name) {
  return NativePath(name).size() <= NAME_MAX;
}

bool NamesFollowWindowsRules() {
  return false;
}

}  // namespace platform
