/*
 * Converts a component path to UTF-8 for display one code point at a time: separators and the
 * name's own backslash are swapped for what this system shows, and lone surrogates are escaped.
 */
#include "DisplayPath.h"

#include <cstdio>

#include "NativeNames.h"
#include "Unicode.h"

std::string DisplayPath(const std::u16string& path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    char32_t c = path[i];
    if (c == u'\\' || (kShownSeparator == '\\' && c == u'/')) {
      out += kShownSeparator;
      continue;
    }
    if (c == 0xF05C && kShownSeparator == '/') {
      out += '\\';
      continue;
    }
    c = unicode::CodePointAt(path, i);
    if (c == platform::kF05CInName) c = U'\uF05C';  // the character itself (lone: a pair was taken whole)
    if (unicode::IsSurrogate(c)) {
      char escaped[8];
      // Only the low byte is printed, so a lone surrogate 0xDCE9, which per Json.h carries name
      // byte 0xE9, shows as \xE9.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(c) & 0xFF);
      out += escaped;
      continue;
    }
    unicode::AppendUtf8(out, c);
  }
  return out;
}
