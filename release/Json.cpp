#include "Json.h"

#include <cstdio>
#include <cstdlib>

#include "DisplayPath.h"
#include "NativeNames.h"
#include "Unicode.h"

namespace json {
namespace {

using platform::kBackslashInName;

void AppendEscape(std::string& out, unsigned code) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
  out += escaped;
}

class TParser {
 public:
  explicit TParser(const std::string& text) : FText(text) {}

  TValue Document() {
    TValue v = Value(0);
    Space();
    if (FAt != FText.size()) Fail("text after the document");
    return v;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw TParseError(what + " at byte " + std::to_string(FAt));
  }
  void Space() {
    while (FAt < FText.size() &&
           (FText[FAt] == ' ' || FText[FAt] == '\n' || FText[FAt] == '\r' || FText[FAt] == '\t'))
      ++FAt;
  }
  bool Take(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    if (FText.compare(FAt, n, word) != 0) return false;
    FAt += n;
    return true;
  }
  TValue Value(int depth) {
    if (depth > 64) Fail("nesting too deep");
    Space();
    if (FAt >= FText.size()) Fail("unexpected end");
    TValue v;
    char c = FText[FAt];
    if (c == '{') {
      v.Kind = TValue::TKind::Object;
      ++FAt;
      Space();
      if (FAt < FText.size() && FText[FAt] == '}') return ++FAt, v;
      for (;;) {
        Space();
        if (FAt >= FText.size() || FText[FAt] != '"') Fail("a key expected");
        std::u16string key = String();
        std::string utf8;
        for (char16_t k : key) unicode::AppendUtf8(utf8, k);
        Space();
        if (FAt >= FText.size() || FText[FAt++] != ':') Fail("':' expected");
        v.Object[utf8] = Value(depth + 1);
        Space();
        if (FAt < FText.size() && FText[FAt] == ',') {
          ++FAt;
          continue;
        }
        if (FAt < FText.size() && FText[FAt] == '}') return ++FAt, v;
        Fail("',' or '}' expected");
      }
    }
    if (c == '[') {
      v.Kind = TValue::TKind::Array;
      ++FAt;
      Space();
      if (FAt < FText.size() && FText[FAt] == ']') return ++FAt, v;
      for (;;) {
        v.Array.push_back(Value(depth + 1));
        Space();
        if (FAt < FText.size() && FText[FAt] == ',') {
          ++FAt;
          continue;
        }
        if (FAt < FText.size() && FText[FAt] == ']') return ++FAt, v;
        Fail("',' or ']' expected");
      }
    }
    if (c == '"') {
      v.Kind = TValue::TKind::String;
      v.String = String();
      return v;
    }
    if (Take("true")) return v.Kind = TValue::TKind::Boolean, v.Boolean = true, v;
    if (Take("false")) return v.Kind = TValue::TKind::Boolean, v;
    if (Take("null")) return v;
    if (c == '-' || (c >= '0' && c <= '9')) {
      size_t start = FAt;
      while (FAt < FText.size() && std::string("+-0123456789.eE").find(FText[FAt]) != std::string::npos)
        ++FAt;
      std::string number = FText.substr(start, FAt - start);
      char* end = nullptr;
      v.Kind = TValue::TKind::Number;
      v.Number = std::strtod(number.c_str(), &end);
      if (end != number.c_str() + number.size()) Fail("not a number");
      return v;
    }
    Fail("unexpected character");
  }
  unsigned Hex4() {
    if (FAt + 4 > FText.size()) Fail("short \\u escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = FText[FAt++];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) Fail("bad \\u escape");
      v = v * 16 + unsigned(d);
    }
    return v;
  }
  std::u16string String() {
    ++FAt;  // the opening quote
    std::u16string out;
    for (;;) {
      if (FAt >= FText.size()) Fail("unterminated string");
      unsigned char c = static_cast<unsigned char>(FText[FAt++]);
      if (c == '"') return out;
      if (c < 0x20) Fail("control character in a string");
      if (c == '\\') {
        if (FAt >= FText.size()) Fail("unterminated string");
        char e = FText[FAt++];
        switch (e) {
          case '"':
            out += u'"';
            break;
          case '\\':
            out += u'\\';
            break;
          case '/':
            out += u'/';
            break;
          case 'b':
            out += u'\b';
            break;
          case 'f':
            out += u'\f';
            break;
          case 'n':
            out += u'\n';
            break;
          case 'r':
            out += u'\r';
            break;
          case 't':
            out += u'\t';
            break;
          case 'u':
            out += char16_t(Hex4());
            break;
          default:
            Fail("bad escape");
        }
        continue;
      }
      // UTF-8: checked, and carried as UTF-16.
      char32_t cp;
      size_t more;
      if (c < 0x80)
        cp = c, more = 0;
      else if ((c & 0xE0) == 0xC0)
        cp = c & 0x1F, more = 1;
      else if ((c & 0xF0) == 0xE0)
        cp = c & 0x0F, more = 2;
      else if ((c & 0xF8) == 0xF0)
        cp = c & 0x07, more = 3;
      else
        Fail("not UTF-8");
      for (size_t k = 0; k < more; ++k) {
        if (FAt >= FText.size() || (FText[FAt] & 0xC0) != 0x80) Fail("not UTF-8");
        cp = (cp << 6) | (FText[FAt++] & 0x3F);
      }
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || (more == 1 && cp < 0x80) ||
          (more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000))
        Fail("not UTF-8");
      unicode::AppendUtf16(out, cp);
    }
  }

  const std::string& FText;
  size_t FAt = 0;
};

}  // namespace

std::string Quote(const std::u16string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = unicode::CodePointAt(text, i);
    if (c == platform::kF05CInName) {  // the character U+F05C (lone: a pair was taken whole above)
      unicode::AppendUtf8(out, U'\uF05C');
      continue;
    }
    if (unicode::IsSurrogate(c)) {
      // A lone surrogate (a name byte that is not UTF-8, or a broken name in an archive) is no
      // character: strict parsers refuse its escape, so it is written as U+FFFD, the replacement
      // character. The name is then shown, not kept exactly; no JSON this tool reads has one.
      AppendEscape(out, 0xFFFD);
      continue;
    }
    if (c == u'\\') {
      out += '/';  // the component's separator
    } else if (c == kBackslashInName) {
      out += "\\\\";
    } else if (c == u'"') {
      out += "\\\"";
    } else if (c < 0x20) {
      AppendEscape(out, unsigned(c));
    } else {
      unicode::AppendUtf8(out, c);
    }
  }
  return out + "\"";
}

std::string QuoteFilePath(const std::u16string& path) {
  if constexpr (kShownSeparator == '\\') return Quote(DisplayPath(path));
  return Quote(path);
}

std::string Quote(const std::string& utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      AppendEscape(out, unsigned(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

const TValue& TValue::operator[](const std::string& key) const {
  static const TValue kNull;
  auto it = Object.find(key);
  return it == Object.end() ? kNull : it->second;
}

std::string TValue::Utf8() const {
  std::string out;
  for (size_t i = 0; i < String.size(); ++i) {
    char32_t c = String[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < String.size() && String[i + 1] >= 0xDC00 &&
        String[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (String[i + 1] - 0xDC00);
      ++i;
    }
    unicode::AppendUtf8(out, c);
  }
  return out;
}

TValue Parse(const std::string& text) {
  return TParser(text).Document();
}

}  // namespace json
