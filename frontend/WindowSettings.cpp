/*
 * Reads and writes an INI-style settings text in the form Qt writes it: only the [General] section
 * is kept, lines before any section count as general, and other sections are skipped. Parse undoes
 * quoting and escapes, including "\x" character codes turned into UTF-8, and stops a value at an
 * unquoted ';'. Text writes every value back under a single [General] header through Escaped,
 * which quotes whenever trimming or a separator would change what Parse reads.
 */
#include "WindowSettings.h"

#include <cctype>

#include "Unicode.h"

// Names of the keys the windows store; the release settings use the last three.
const char* const kSourceFolderSetting = "SourceFolder";
const char* const kArchiveNameSetting = "ArchiveName";
const char* const kSigningKeySetting = "SigningKey";
const char* const kReuseArchiveSetting = "ReuseArchive";
const char* const kSinceReleaseSetting = "SinceRelease";

namespace {

const char kSection[] = "[General]";

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  // Both ends use the same blank set as the first search, so a line of blanks gives "".
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A value as written: escapes undone, and a quoted value taken whole (it may hold ";" or blanks).
std::string Unescaped(const std::string& written) {
  std::string value;
  bool quoted = false;
  for (size_t i = 0; i < written.size(); ++i) {
    const char c = written[i];
    if (c == '"') {
      // The quotes themselves are dropped; inside them ';' is kept as part of the value.
      quoted = !quoted;
    } else if (c == '\\' && i + 1 < written.size() && written[i + 1] == 'x') {
      // A character Qt wrote as its code in hexadecimal ("\x8865").
      char32_t code = 0;
      size_t end = i + 2;
      // Reads at most six hex digits, starting after the "x".
      while (end < written.size() && end < i + 8 && std::isxdigit(static_cast<unsigned char>(written[end]))) {
        const char digit = char(std::tolower(static_cast<unsigned char>(written[end++])));
        code = code * 16 + char32_t(digit <= '9' ? digit - '0' : digit - 'a' + 10);
      }
      // The loop's ++i then lands on the first character after the digits.
      i = end - 1;
      unicode::AppendUtf8(value, code);
    } else if (c == '\\' && i + 1 < written.size()) {
      const char next = written[++i];
      // Any other escaped character stands for itself, so "\\" gives "\" and "\"" gives a quote.
      value += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    } else if (c == ';' && !quoted) {
      break;  // a comment follows
    } else {
      value += c;
    }
  }
  return value;
}

// A value as Parse reads it back: quoted when blanks at its ends or a separator would be lost.
std::string Escaped(const std::string& value) {
  std::string written;
  // Parse trims each line, so a value with a leading or trailing space is quoted to keep the
  // space: " a" is written as "\" a\"".
  bool quote = !value.empty() && (value.front() == ' ' || value.back() == ' ');
  for (char c : value) {
    if (c == '\\' || c == '"') {
      written += '\\';
      written += c;
    } else if (c == '\n') {
      written += "\\n";
    } else if (c == '\r') {
      written += "\\r";
    } else if (c == '\t') {
      written += "\\t";
    } else {
      // A value holding ';', ',' or '=' is quoted, because Unescaped would cut a value at an
      // unquoted ';'.
      if (c == ';' || c == ',' || c == '=') quote = true;
      written += c;
    }
  }
  return quote ? '"' + written + '"' : written;
}

}  // namespace

void TWindowSettings::Parse(const std::string& text) {
  // The values read are added to those already held; a name given again takes its new value.
  bool general = true;  // lines before any section count as general
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // Only an exact "[General]" turns general back on; any other header turns it off until the
      // next one.
      general = line == kSection;
      continue;
    }
    const size_t equals = line.find('=');
    // Lines outside [General] and lines without '=' are skipped.
    if (!general || equals == std::string::npos) continue;
    FValues[Trimmed(line.substr(0, equals))] = Unescaped(Trimmed(line.substr(equals + 1)));
  }
}

std::string TWindowSettings::Text() const {
  // The header is written even when there are no values.
  std::string text = std::string(kSection) + "\n";
  for (const auto& [name, value] : FValues) text += name + "=" + Escaped(value) + "\n";
  return text;
}

std::string TWindowSettings::Value(const std::string& name) const {
  const auto found = FValues.find(name);
  // A missing name gives an empty string, which the callers read as not set.
  return found == FValues.end() ? std::string() : found->second;
}
