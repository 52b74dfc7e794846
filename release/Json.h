// The one JSON writer and reader of the tool's outputs and manifests, and the one rule for
// writing a name: UTF-8; '"' and '\' escaped; control characters as \u00XX; a lone surrogate (a
// byte of a name that is not UTF-8, 0xDC80+b in the component's form) as \ufffd, since strict
// parsers refuse a lone surrogate's escape; the component's separator "\" as "/", and U+F05C,
// its "\" inside a name, as the "\" it stands for.
#pragma once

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

// Reads a document value by value, keeping nothing it is not asked for: a value skipped costs no
// memory however large it is, so what a reader keeps is bounded by what it takes. Strings are
// given in UTF-16, as the component's names are. Every fault throws TParseError saying what and
// at which byte.
class TReader {
 public:
  enum class TKind { Null, Boolean, Number, String, Array, Object };

  explicit TReader(const std::string& text) : FText(text) {}

  TKind Peek();  // the kind of the next value
  void EnterObject();
  // Takes the next member's key, whose value is next; false at the object's end.
  bool NextKey(std::string& key);
  void EnterArray();
  // True when another item follows (it is next); false at the array's end.
  bool NextItem();
  std::u16string ReadString();
  double ReadNumber();
  void Skip();    // the next value, whatever it holds
  void Finish();  // nothing but space may follow the document

 private:
  [[noreturn]] void Fail(const std::string& what) const;
  void Space();
  bool Take(const char* word);
  unsigned Hex4();
  char16_t Escape(std::u16string* out);
  void StringInto(std::u16string* out);  // nullptr: checked, not kept
  bool NextInContainer(char close);

  const std::string& FText;
  size_t FAt = 0;
  std::vector<bool> FFirst;  // per open container: no member read yet
};

}  // namespace json
