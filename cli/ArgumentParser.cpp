/*
 * Parses a command line against a fixed table of options in one pass, sorting each argument into
 * positional, long option or run of short options. Parse resets all per-option state first, so it
 * can be called again. Register marks an option as seen or records an unknown name. TakeValue then
 * attaches the option's value, from after an "=" or from the next argument, by advancing the index
 * it shares with Parse. Every query looks names up through Find, a linear scan over each option's
 * names.
 */
#include "ArgumentParser.h"

namespace {

// The length of the UTF-8 sequence that starts text[at]: a name of one character is one code
// point; a byte that starts no sequence stands alone.
size_t CharacterLength(const std::string& text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  // The lead byte gives the length: below 0xC0 (ASCII or a stray continuation byte) 1, below 0xE0
  // 2, below 0xF0 3, otherwise 4. For example, "é" starts with 0xC3, giving 2.
  const size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // A sequence cut short by the end of the text, or one whose following bytes are not all 10xxxxxx
  // continuations, counts as a single byte.
  if (at + length > text.size()) return 1;
  for (size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 1;
  return length;
}

}  // namespace

int TArgumentParser::Find(std::string_view name) const {
  for (size_t i = 0; i < FOptions.size(); ++i)
    for (const std::string& n : FOptions[i].Names)
      if (n == name) return int(i);
  return -1;
}

bool TArgumentParser::Register(const std::string& name) {
  const int index = Find(name);
  if (index < 0) {
    FUnknown.push_back(name);
    return false;
  }
  FSet[size_t(index)] = true;
  return true;
}

bool TArgumentParser::TakeValue(const std::string& name, const std::string& argument, size_t& next,
                                const std::vector<std::string>& arguments) {
  const int index = Find(name);
  // Register has already put this name in FUnknown and failed the parse, so nothing more is said
  // about it.
  if (index < 0) return true;  // already reported as unknown
  const size_t assign = argument.find('=');
  if (FOptions[size_t(index)].Valued) {
    if (assign != std::string::npos) {
      FValues[size_t(index)].push_back(argument.substr(assign + 1));
    } else if (next < arguments.size()) {
      // The next argument is taken even when it starts with "-": "--since --json" gives "--json"
      // as the value.
      FValues[size_t(index)].push_back(arguments[next++]);
    } else {
      FError = "Missing value after '" + argument + "'.";
      return false;
    }
  } else if (assign != std::string::npos) {
    FError = "Unexpected value after '" + argument.substr(0, assign) + "'.";
    return false;
  }
  return true;
}

bool TArgumentParser::Parse(const std::vector<std::string>& arguments) {
  FSet.assign(FOptions.size(), false);
  FValues.assign(FOptions.size(), {});
  FPositional.clear();
  FUnknown.clear();
  FError.clear();
  bool ok = true;
  bool optionsEnded = false;
  for (size_t next = 1; next < arguments.size();) {
    const std::string& argument = arguments[next++];
    // An argument shorter than two characters or without a leading "-" is positional, and so is
    // every argument after "--".
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      FPositional.push_back(argument);  // "-" alone too: standard input or output
    } else if (argument[1] == '-') {
      if (argument.size() == 2) {
        optionsEnded = true;
        continue;
      }
      // Without "=", find gives npos and npos - 2 as a length takes the rest. So "--since=x" gives
      // "since" and "--json" gives "json".
      const std::string name = argument.substr(2, argument.find('=') - 2);
      if (!Register(name) || !TakeValue(name, argument, next, arguments)) ok = false;
    } else {
      // Compacted short options: each character an option, until one that takes a value, whose
      // value is the rest of the argument (after an "=") or else the next argument.
      std::string name;
      bool valueFound = false;
      for (size_t at = 1; at < argument.size();) {
        const size_t length = CharacterLength(argument, at);
        name = argument.substr(at, length);
        at += length;
        // An unknown character is recorded and skipped, and the rest of the run is still read.
        if (!Register(name)) {
          ok = false;
          continue;
        }
        const size_t index = size_t(Find(name));
        if (FOptions[index].Valued) {
          // "-oFILE" and "-o=FILE" both give FILE. With nothing after the letter, the TakeValue
          // call after the loop takes the next argument, as in "-qo FILE".
          if (at < argument.size()) {
            if (argument[at] == '=') ++at;
            FValues[index].push_back(argument.substr(at));
            valueFound = true;
          }
          break;
        }
        // A valueless option followed by "=" stops the run, so that TakeValue reports it: "-q=1"
        // gives "Unexpected value after '-q'.".
        if (at < argument.size() && argument[at] == '=') break;
      }
      // For a valueless last option this only checks the argument for an "=". For an unknown last
      // name it returns true at once.
      if (!valueFound && !TakeValue(name, argument, next, arguments)) ok = false;
    }
  }
  return ok;
}

// Only one message comes out: a value error wins over unknown names.
std::string TArgumentParser::ErrorText() const {
  if (!FError.empty()) return FError;
  if (FUnknown.size() == 1) return "Unknown option '" + FUnknown.front() + "'.";
  if (FUnknown.empty()) return std::string();
  std::string text = "Unknown options: ";
  for (size_t i = 0; i < FUnknown.size(); ++i) text += (i ? ", " : "") + FUnknown[i];
  return text + ".";
}

bool TArgumentParser::IsSet(std::string_view name) const {
  const int index = Find(name);
  // The size check covers a query made before any Parse, when FSet is still empty.
  return index >= 0 && size_t(index) < FSet.size() && FSet[size_t(index)];
}

std::string TArgumentParser::Value(std::string_view name) const {
  const int index = Find(name);
  if (index < 0 || size_t(index) >= FValues.size() || FValues[size_t(index)].empty()) return std::string();
  // A repeated option keeps all its values in order, and only the last one is returned.
  return FValues[size_t(index)].back();
}
