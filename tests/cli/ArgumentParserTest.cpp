// The command line's option parser, against what its options gave before it had one of its own:
// where values come from, which errors win, and what is left as arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ArgumentParser.h"
#include "StandardText.h"

namespace {

const std::vector<TArgumentParser::TOption> kOptions = {
    {{"h", "help"}, false}, {{"version"}, false},    {{"q", "quiet"}, false},     {{"json"}, false},
    {{"since"}, true},      {{"o", "output"}, true}, {{"p", "public-key"}, true},
};

// "ok" or "ERR <text>", then each option given (by its long name) with its value, then the
// arguments in brackets.
std::string Parsed(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "patchpacker");
  TArgumentParser parser(kOptions);
  std::string out = parser.Parse(arguments) ? "ok" : "ERR " + parser.ErrorText();
  for (const TArgumentParser::TOption& option : kOptions)
    if (parser.IsSet(option.Names.back()))
      out += " " + option.Names.back() + "=" + parser.Value(option.Names.back());
  out += " args:";
  for (const std::string& a : parser.Positional()) out += "[" + a + "]";
  return out;
}

TEST(ArgumentParser, ValuesFlagsAndErrorsAreParsedAsTheCommandLineAlwaysTookThem) {
  struct Case {
    std::vector<std::string> arguments;
    std::string parsed;
  };
  const Case cases[] = {
      {{"pack", "a", "b"}, "ok args:[pack][a][b]"},
      // A long option's value after "=" (empty too) or in the next argument, whatever it looks like;
      // the last one given counts.
      {{"--since=x"}, "ok since=x args:"},
      {{"--since="}, "ok since= args:"},
      {{"--since", "x", "pack", "--since", "y"}, "ok since=y args:[pack]"},
      {{"--since", "--json"}, "ok since=--json args:"},
      {{"--o", "F"}, "ok output=F args:"},
      // Short options compacted: a value is the rest of the word (after "=") or the next argument.
      {{"-oFILE"}, "ok output=FILE args:"},
      {{"-o=FILE"}, "ok output=FILE args:"},
      {{"-qo", "F"}, "ok quiet= output=F args:"},
      {{"-ps", "a"}, "ok public-key=s args:[a]"},
      // "--" ends the options; "-" alone is an argument.
      {{"--", "--json", "-q"}, "ok args:[--json][-q]"},
      {{"-"}, "ok args:[-]"},
      {{"--version", "--help"}, "ok help= version= args:"},
      // Errors: a value missing or unexpected wins over unknown options, which are listed in order.
      {{"--json=1"}, "ERR Unexpected value after '--json'. json= args:"},
      {{"-q=5"}, "ERR Unexpected value after '-q'. quiet= args:"},
      {{"--since"}, "ERR Missing value after '--since'. since= args:"},
      {{"-qo"}, "ERR Missing value after '-qo'. quiet= output= args:"},
      {{"--bogus", "--since"}, "ERR Missing value after '--since'. since= args:"},
      {{"-help"}, "ERR Missing value after '-help'. help= public-key= args:"},
      {{"--bogus=1"}, "ERR Unknown option 'bogus'. args:"},
      {{"-xq"}, "ERR Unknown option 'x'. quiet= args:"},
      {{"-x=5"}, "ERR Unknown options: x, =, 5. args:"},
      {{"-qé"}, "ERR Unknown option 'é'. quiet= args:"},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& a : c.arguments) words += " " + a;
    EXPECT_EQ(Parsed(c.arguments), c.parsed) << words;
  }
}

TEST(StandardText, TextIsMadeValidUtf8ByteByByte) {
  struct Case {
    std::string text, valid;
  };
  const Case cases[] = {
      {"plain\t中文 \xF0\x9F\x98\x80", "plain\t中文 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"end\xE4\xB8", "end\xEF\xBF\xBD\xEF\xBF\xBD"},            // cut short
  };
  for (const Case& c : cases) EXPECT_EQ(standard_text::ValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace
