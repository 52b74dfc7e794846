// The encoders every part shares: a code point appended as UTF-8 or UTF-16, and a UTF-16 pair
// read back. Lone surrogates (how the component carries a name byte that is not UTF-8) are left
// to each caller's own rule.
#pragma once

#include <cstdint>
#include <string>

namespace unicode {

inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
  } else if (c < 0x10000) {
    out += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
  } else {
    out += {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
            char(0x80 | (c & 0x3F))};
  }
}

inline void AppendUtf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000 && c <= 0x10FFFF) {
    c -= 0x10000;
    out += char16_t(0xD800 + (c >> 10));
    out += char16_t(0xDC00 + (c & 0x3FF));
  } else {
    out += char16_t(c);
  }
}

// The code point at text[i]; a surrogate pair advances i past its first half. A lone surrogate
// comes back as itself.
inline char32_t CodePointAt(const std::u16string& text, size_t& i) {
  char32_t c = text[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    ++i;
  }
  return c;
}

inline bool IsSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// Length of the UTF-8 sequence at s[i] (its code point in cp), or 0 when it is not one: a
// truncated or overlong sequence, or past U+10FFFF. A surrogate's own three-byte form counts
// only when surrogates are allowed (Windows carries a name's unpaired surrogate that way).
enum class Surrogates { Refused, Allowed };
inline size_t Utf8SequenceAt(const std::string& s, size_t i, char32_t& cp, Surrogates surrogates) {
  const uint8_t b0 = uint8_t(s[i]);
  size_t len;
  char32_t min;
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
  if (surrogates == Surrogates::Refused && IsSurrogate(cp)) return 0;
  return len;
}

}  // namespace unicode
