#include "NativeNames.h"

#include <cstdint>

#include "Unicode.h"

// On Windows a name on disk is UTF-16, the component's own form, and is carried as it is but for
// U+F05C: the component gives that character the meaning of a "\" inside a name, so one of a name
// on disk is carried as the lone unit kF05CInName, as on POSIX. The bytes form (messages, records
// that store names) is UTF-8, with an unpaired surrogate (NTFS allows them in names) written as
// its own three-byte sequence, so every name comes back from its bytes as it was.
namespace platform {
namespace {

// Length of the (generalised) UTF-8 sequence at s[i], surrogates allowed, or 0 when invalid.
size_t SequenceAt(const std::string& s, size_t i, uint32_t& cp) {
  const uint8_t b0 = uint8_t(s[i]);
  size_t len;
  uint32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF) return 0;
  return len;
}

}  // namespace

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
    uint32_t cp = 0;
    const size_t len = SequenceAt(native, i, cp);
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

}  // namespace platform
