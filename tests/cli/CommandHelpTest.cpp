// The help texts as a terminal of 80 columns shows them: no line wraps.
#include <gtest/gtest.h>

#include <string>

#include "CommandHelp.h"

namespace {

// The longest line of a text, in characters (UTF-8 continuation bytes take no column).
size_t Widest(const std::string& text, std::string& line) {
  size_t widest = 0, width = 0, start = 0;
  for (size_t at = 0; at <= text.size(); ++at) {
    if (at == text.size() || text[at] == '\n') {
      if (width > widest) widest = width, line = text.substr(start, at - start);
      width = 0, start = at + 1;
    } else if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
      ++width;
    }
  }
  return widest;
}

TEST(CommandHelp, EveryHelpTextFitsEightyColumns) {
  std::string line;
  EXPECT_LE(Widest(GeneralHelp(), line), 80u) << "--help: " << line;
  for (const char* command : {"pack", "list", "test", "manifest", "diff", "keygen", "verify"}) {
    const std::string text = CommandHelp(command);
    EXPECT_FALSE(text.empty()) << command;
    EXPECT_LE(Widest(text, line), 80u) << command << " --help: " << line;
  }
}

}  // namespace
