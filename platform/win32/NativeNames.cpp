#include "NativeNames.h"

#include <cstdint>

#include "Unicode.h"

// On Windows a name on disk is UTF-16, the component's own form, and is carried as it is but for
// U+F05C: the component gives that character the meaning of a "\" inside a name, so one of a name
// on disk is carried as the lone unit kF05CInName, as on POSIX. The bytes form (messages, records
// that store names) is UTF-8, with an unpaired surrogate (NTFS allows them in names) written as
// its own three-byte sequence, so every name comes back from its bytes as it was.
namespace platform {
std::string NativePath(const std::u16string& path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    const char16_t c = path[i];
    if (c == kBackslashInName || c == kF05CInName) {
      unicode::AppendUtf8(out, U'\uF05C');  // no name on Windows holds a "\": both are U+F05C here
    } else {
      unicode::AppendUtf8(out, unicode::CodePointAt(path, i));
    }
  }
  return out;
}

std::u16string ComponentName(const std::string& native) {
  std::u16string out;
  out.reserve(native.size());
  for (size_t i = 0; i < native.size();) {
    char32_t cp = 0;
    const size_t len = unicode::Utf8SequenceAt(native, i, cp, unicode::Surrogates::Allowed);
    if (len == 0) {
      out += char16_t(0xDC00 + uint8_t(native[i]));  // not UTF-8: refused as a name, as on POSIX
      ++i;
      continue;
    }
    i += len;
    if (cp == 0xF05C)
      out += kF05CInName;
    else
      unicode::AppendUtf16(out, cp);
  }
  return out;
}

std::string FileNameOf(const std::string& path) {
  const size_t start = path.find_last_of("\\/");
  if (start != std::string::npos) return path.substr(start + 1);
  // A drive-relative path, "C:p.z": the name in that drive's current folder.
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive ? path.substr(2) : path;
}

}  // namespace platform
