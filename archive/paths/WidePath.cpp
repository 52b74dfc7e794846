/*
 * Text operations on UTF-16 paths: finding the last delimiter, splitting a name into folder, name
 * and extension, adding or removing a trailing separator, upper-casing, converting FILETIME to
 * TDateTime, and reading and writing volume numbers. The splitting functions share
 * LastDelimiterPos. Its 1-based result is also the length of the part up to and including the
 * delimiter. Only "\" and "/" count as name delimiters here; "." is added for extensions.
 */
#include "WidePath.h"

#include <cctype>

#include "FileSystem.h"

namespace {

const char16_t* const kNameDelimiters = u"\\/";  // ":" is part of a Linux name
const char16_t* const kExtensionDelimiters = u".\\/";

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

}  // namespace

const char16_t* ScanWideChar(const char16_t* text, char16_t c) {
  for (;; ++text) {
    if (*text == c) return text;
    if (*text == 0) return nullptr;
  }
}

// Walks from the end, so i is both the 1-based position and the prefix length: "a/b.c" with ".\/"
// gives 4. NUL units are skipped because ScanWideChar would find the set's own terminator for
// them.
int LastDelimiterPos(const WideString& delimiters, const WideString& s) {
  for (size_t i = s.size(); i >= 1; --i) {
    char16_t c = s[i - 1];
    if (c == 0) continue;
    if (ScanWideChar(delimiters.c_str(), c) != nullptr) return int(i);
  }
  return 0;
}

WideString ReplaceExtension(const WideString& name, const WideString& ext) {
  int i = LastDelimiterPos(kExtensionDelimiters, name);
  // The last delimiter must be the dot itself. "a.b/c" finds "/" at 4 and gets ext appended, while
  // "a/b.c" finds "." at 4 and keeps "a/b" before ext.
  if (i == 0 || name[i - 1] != u'.') return name + ext;
  return name.substr(0, size_t(i - 1)) + ext;
}

// The path part keeps its trailing separator and NamePartOf returns the rest; with no separator
// the path part is empty and the name is whole.
WideString PathPartOf(const WideString& name) {
  int i = LastDelimiterPos(kNameDelimiters, name);
  return name.substr(0, size_t(i));
}

WideString NamePartOf(const WideString& name) {
  int i = LastDelimiterPos(kNameDelimiters, name);
  return name.substr(size_t(i));
}

WideString ExtensionOf(const WideString& name) {
  int i = LastDelimiterPos(kExtensionDelimiters, name);
  if (i > 0 && name[i - 1] == u'.') return name.substr(size_t(i - 1));
  return WideString();
}

// Erases up to and including the last separator; a name without one is left unchanged.
void KeepNameOnly(WideString& name) {
  for (size_t i = name.size(); i >= 1; --i)
    if (IsSeparator(name[i - 1])) {
      name.erase(0, i);
      return;
    }
}

WideString StripTrailingBackslash(const WideString& s) {
  if (!s.empty() && IsSeparator(s.back())) return s.substr(0, s.size() - 1);
  return s;
}

WideString WithTrailingBackslash(const WideString& s) {
  if (s.empty() || IsSeparator(s.back())) return s;
  return s + u'\\';
}

WideString UpperCaseWide(const WideString& s) {
  WideString copy = s;
  platform::UpperCaseUnits(copy);
  return copy;
}

TDateTime FileTimeToDate(FILETIME ft, int mode) {
  int64_t ticks = int64_t(FileTimeToU64(ft));
  if (mode != 0) {
    int64_t unixSeconds = (ticks - int64_t(kUnixEpochFileTime)) / 10000000;
    int64_t offset = platform::LocalOffsetSeconds(unixSeconds);
    // An offset is in seconds and ticks are 100 ns, so a 3600 s offset moves the count by
    // 36,000,000,000 ticks.
    ticks += (mode > 0 ? offset : -offset) * 10000000;
  }
  double seconds = double(ticks) * 1e-7;
  double days = seconds / 86400.0;
  return -109205.0 + days;
}

// Accepts leading spaces, one sign and a base prefix, then accumulates digits into a 64-bit
// magnitude kept to 32 bits, noting overflow. digits counts only accepted digits, so "" or "-"
// fails with value 0.
bool ParseInteger(const std::string& text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16, ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16, i += 2;
  }
  uint64_t magnitude = 0;
  size_t digits = 0;
  bool overflow = false;
  for (; i < text.size(); ++i, ++digits) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int d;
    if (std::isdigit(c))
      d = c - '0';
    else if (base == 16 && std::isxdigit(c))
      d = std::tolower(c) - 'a' + 10;
    else
      break;
    magnitude = magnitude * uint64_t(base) + uint64_t(d);
    if (magnitude > 0xFFFFFFFFull) overflow = true, magnitude &= 0xFFFFFFFFull;
  }
  // Success needs a digit, nothing left over and no overflow. "12a" fails with value 12.
  // Hexadecimal may fill all 32 bits, so "$FFFFFFFF" gives -1, while decimal "2147483648" fails.
  bool whole = digits > 0 && i == text.size() && !overflow;
  uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
  if (base == 16) limit = 0xFFFFFFFFull;  // hexadecimal may fill all 32 bits
  if (whole && magnitude > limit) whole = false;
  if (!whole) {
    value = int32_t(uint32_t(magnitude));
    return false;
  }
  value = negative ? int32_t(-int64_t(magnitude)) : int32_t(uint32_t(magnitude));
  return true;
}

bool VolumeNumberOf(const WideString& name, int32_t& number) {
  const WideString ext = ExtensionOf(name);
  std::string digits;
  // The dot is skipped; a non-ASCII unit becomes "?", which stops ParseInteger.
  for (size_t k = 1; k < ext.size(); ++k) digits += ext[k] < 0x80 ? char(ext[k]) : '?';
  number = 0;
  return ParseInteger(digits, number);
}

// 7 gives "007"; 1234 stays "1234".
WideString VolumeNumber(uint32_t n) {
  std::string digits = std::to_string(n);
  while (digits.size() < 3) digits.insert(digits.begin(), '0');
  return WideString(digits.begin(), digits.end());
}
