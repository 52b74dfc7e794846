// The one JSON writer and reader of the tool's outputs and manifests, and the one rule for
// writing a name: UTF-8; '"' and '\' escaped; control characters as \u00XX; a lone surrogate (a
// byte of a name that is not UTF-8, 0xDC80+b in the component's form) as \ufffd, since strict
// parsers refuse a lone surrogate's escape; the component's separator "\" as "/", and U+F05C,
// its "\" inside a name, as the "\" it stands for.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace json {

std::string Quote(const std::u16string& text);
std::string Quote(const std::string& utf8);
// A file's path on this system (an archive, a folder given) as the system shows it: as Quote on
// Linux; on Windows with "\" between folders, as every other path it shows. The paths of items
// and of manifests keep "/" on every system, so that one system reads what the other wrote.
std::string QuoteFilePath(const std::u16string& path);

class TParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A parsed value. Strings are kept in UTF-16, as the component's names are.
struct TValue {
  enum class TKind { Null, Boolean, Number, String, Array, Object };
  TKind Kind = TKind::Null;
  bool Boolean = false;
  double Number = 0;
  std::u16string String;
  std::vector<TValue> Array;
  std::map<std::string, TValue> Object;  // a repeated key keeps its last value

  bool IsArray() const { return Kind == TKind::Array; }
  // The member of an object, or a null value when there is none.
  const TValue& operator[](const std::string& key) const;
  // The number, or fallback when this is no number.
  double NumberOr(double fallback) const { return Kind == TKind::Number ? Number : fallback; }
  std::string Utf8() const;  // the string as UTF-8; empty for no string
};

// Parses a whole document; throws TParseError saying what and where.
TValue Parse(const std::string& text);

}  // namespace json
