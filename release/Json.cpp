/*
 * Writes JSON strings from UTF-16 component text or plain UTF-8, and reads JSON with a cursor,
 * FAt, over text held by reference, so that text must outlive the reader. Peek skips space and
 * classifies the next value by its first byte. EnterObject and EnterArray push a flag onto FFirst,
 * and NextKey and NextItem go through NextInContainer, which demands a ',' before each later
 * member and pops the flag at the close. After each NextKey, or NextItem that returns true, the
 * caller must consume exactly one value, and call Finish once the outermost value is closed.
 */
#include "Json.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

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
    // A plain "\" in the component's form separates folders and so becomes "/"; the name's own
    // backslash is escaped so that a reader gets one backslash back.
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
  // On Windows the path is first made into display UTF-8 with "\" separators, then quoted by the
  // UTF-8 overload, which escapes each "\" as "\\".
  if constexpr (kShownSeparator == '\\') return Quote(DisplayPath(path));
  return Quote(path);
}

// Works byte by byte: every byte of a multi-byte UTF-8 sequence is 0x80 or more, so those
// sequences pass through unchanged.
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

void TReader::Fail(const std::string& what) const {
  // FAt is where reading stopped, so the message points at the offending byte, or at the start of
  // a refused surrogate escape.
  throw TParseError(what + " at byte " + std::to_string(FAt));
}

void TReader::Space() {
  while (FAt < FText.size() &&
         (FText[FAt] == ' ' || FText[FAt] == '\n' || FText[FAt] == '\r' || FText[FAt] == '\t'))
    ++FAt;
}

bool TReader::Take(const char* word) {
  size_t n = std::char_traits<char>::length(word);
  // compare clamps the count at the text's end, so a word cut off by the end of the text does not
  // match.
  if (FText.compare(FAt, n, word) != 0) return false;
  FAt += n;
  return true;
}

TReader::TKind TReader::Peek() {
  Space();
  if (FAt >= FText.size()) Fail("unexpected end");
  switch (FText[FAt]) {
    case '{':
      return TKind::Object;
    case '[':
      return TKind::Array;
    case '"':
      return TKind::String;
    case 't':
    case 'f':
      return TKind::Boolean;
    case 'n':
      return TKind::Null;
    default:
      return TKind::Number;  // or a fault, which reading it reports
  }
}

void TReader::EnterObject() {
  if (Peek() != TKind::Object) Fail("an object expected");
  // At most 64 containers may be open at once, which bounds FFirst and the depth of Skip's
  // recursion.
  if (FFirst.size() >= 64) Fail("nesting too deep");
  ++FAt;
  FFirst.push_back(true);
}

void TReader::EnterArray() {
  if (Peek() != TKind::Array) Fail("an array expected");
  if (FFirst.size() >= 64) Fail("nesting too deep");
  ++FAt;
  FFirst.push_back(true);
}

// The close is tested before the separator, so "[]" and "{}" end at once. After a ',' this returns
// true, so in "[1,]" the value read that follows fails on the ']'.
bool TReader::NextInContainer(char close) {
  Space();
  if (FAt < FText.size() && FText[FAt] == close) {
    ++FAt;
    FFirst.pop_back();
    return false;
  }
  if (!FFirst.back()) {
    if (FAt >= FText.size() || FText[FAt] != ',') Fail(std::string("',' or '") + close + "' expected");
    ++FAt;
  }
  FFirst.back() = false;
  return true;
}

bool TReader::NextKey(std::string& key) {
  if (!NextInContainer('}')) return false;
  Space();
  if (FAt >= FText.size() || FText[FAt] != '"') Fail("a key expected");
  const std::u16string text = ReadString();
  key.clear();
  // The key is turned from UTF-16 into UTF-8 so that callers can compare it with plain literals.
  for (size_t i = 0; i < text.size(); ++i) unicode::AppendUtf8(key, unicode::CodePointAt(text, i));
  Space();
  if (FAt >= FText.size() || FText[FAt++] != ':') Fail("':' expected");
  return true;
}

bool TReader::NextItem() {
  return NextInContainer(']');
}

// Takes the longest run of sign, digit, dot and exponent bytes and lets strtod judge it. A run
// strtod stops inside, such as "1-2", "1e" or "-", fails because end falls short of the run's end.
double TReader::ReadNumber() {
  Space();
  const char c = FAt < FText.size() ? FText[FAt] : '\0';
  if (c != '-' && !(c >= '0' && c <= '9'))
    Fail(Peek() == TKind::Number ? "unexpected character" : "a number expected");
  size_t start = FAt;
  while (FAt < FText.size() && std::string_view("+-0123456789.eE").find(FText[FAt]) != std::string_view::npos)
    ++FAt;
  const std::string number = FText.substr(start, FAt - start);
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size()) Fail("not a number");
  return value;
}

void TReader::Skip() {
  switch (Peek()) {
    case TKind::Object: {
      EnterObject();
      std::string key;
      while (NextKey(key)) Skip();
      return;
    }
    case TKind::Array:
      EnterArray();
      while (NextItem()) Skip();
      return;
    case TKind::String:
      ++FAt;
      StringInto(nullptr);
      return;
    case TKind::Boolean:
    case TKind::Null:
      // Peek saw only the first byte, so the whole word is checked here: "tru" or "nul" fails.
      if (!Take("true") && !Take("false") && !Take("null")) Fail("unexpected character");
      return;
    case TKind::Number:
      ReadNumber();
      return;
  }
}

void TReader::Finish() {
  Space();
  if (FAt != FText.size()) Fail("text after the document");
}

// Needs exactly four hex digits of either case: "00E9" gives 0xE9, and any other byte fails.
unsigned TReader::Hex4() {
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

// The character after a "\"; a surrogate escape only as a whole pair, since a lone one is no
// character and this tool never writes one.
char16_t TReader::Escape(std::u16string* out) {
  if (FAt >= FText.size()) Fail("unterminated string");
  switch (FText[FAt++]) {
    case '"':
      return u'"';
    case '\\':
      return u'\\';
    case '/':
      return u'/';
    case 'b':
      return u'\b';
    case 'f':
      return u'\f';
    case 'n':
      return u'\n';
    case 'r':
      return u'\r';
    case 't':
      return u'\t';
    case 'u':
      break;
    default:
      Fail("bad escape");
  }
  const size_t start = FAt - 2;
  const unsigned code = Hex4();
  if (code >= 0xDC00 && code <= 0xDFFF) FAt = start, Fail("a lone surrogate escape");
  // A code outside D800 to DBFF is a whole character in the basic plane.
  if (code < 0xD800 || code > 0xDBFF) return char16_t(code);
  unsigned low = 0;
  if (!Take("\\u") || (low = Hex4()) < 0xDC00 || low > 0xDFFF) FAt = start, Fail("a lone surrogate escape");
  if (out) *out += char16_t(code);
  return char16_t(low);
}

std::u16string TReader::ReadString() {
  if (Peek() != TKind::String) Fail("a string expected");
  ++FAt;  // the opening quote
  std::u16string out;
  StringInto(&out);
  return out;
}

void TReader::StringInto(std::u16string* out) {
  for (;;) {
    if (FAt >= FText.size()) Fail("unterminated string");
    unsigned char c = static_cast<unsigned char>(FText[FAt++]);
    if (c == '"') return;
    // Raw control bytes are not allowed in a JSON string; they must come as escapes.
    if (c < 0x20) Fail("control character in a string");
    if (c == '\\') {
      const char16_t escaped = Escape(out);
      if (out) *out += escaped;
      continue;
    }
    // UTF-8: checked, and carried as UTF-16.
    char32_t cp;
    size_t more;
    // The lead byte gives the count of continuation bytes and the first payload bits: 0xC3 gives 3
    // with one byte more, and 0xA9 then makes (3 << 6) | 0x29 = 0xE9.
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
    // Refuses overlong forms (C0 80 decodes to 0 with more == 1), surrogate code points, and
    // values past U+10FFFF such as those from lead bytes F5 to F7.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || (more == 1 && cp < 0x80) ||
        (more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000))
      Fail("not UTF-8");
    if (out) unicode::AppendUtf16(*out, cp);
  }
}

}  // namespace json
