/*
 * Converts between UTF-16 names and native byte paths. NativePath turns backslashes into slashes,
 * restores the escaped characters, and writes a code unit from 0xDC80 to 0xDCFF as the single byte
 * it holds. ComponentName reverses this, so a name whose bytes are not valid UTF-8 turns back into
 * the same bytes.
 */
#include "NativeNames.h"

#include <cstdint>

#include "Unicode.h"

namespace platform {
std::string NativePath(const std::u16string& path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    char16_t c = path[i];
    // A low surrogate met here is lone: a pair is taken whole from its first half below.
    if (c == u'\\') {
      out += '/';
    } else if (c == kBackslashInName) {
      out += '\\';
    } else if (c == kF05CInName) {
      unicode::AppendUtf8(out, U'\uF05C');
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      // E.g. 0xDCE9 becomes the byte 0xE9.
      out += char(c - 0xDC00);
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
    size_t len = unicode::Utf8SequenceAt(native, i, cp, unicode::Surrogates::Refused);
    if (len == 0) {
      // A byte that starts no valid sequence is kept as 0xDC00 plus its value, e.g. 0xE9 as
      // 0xDCE9.
      out += char16_t(0xDC00 + uint8_t(native[i]));
      ++i;
      continue;
    }
    i += len;
    if (cp == '\\') {
      out += kBackslashInName;
    } else if (cp == U'\uF05C') {
      out += kF05CInName;
    } else {
      unicode::AppendUtf16(out, cp);
    }
  }
  return out;
}

std::string FileNameOf(const std::string& path) {
  // With no slash, npos + 1 wraps to 0 and the whole path is the name.
  return path.substr(path.rfind('/') + 1);
}

}  // namespace platform
