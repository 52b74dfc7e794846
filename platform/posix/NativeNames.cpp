#include "NativeNames.h"

#include <cstdint>

#include "Unicode.h"

namespace platform {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
size_t Utf8SequenceAt(const std::string& s, size_t i, uint32_t& cp) {
  auto byte = [&](size_t k) { return uint8_t(s[k]); };
  uint8_t b0 = byte(i);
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
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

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
    uint32_t cp = 0;
    size_t len = Utf8SequenceAt(native, i, cp);
    if (len == 0) {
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

}  // namespace platform
