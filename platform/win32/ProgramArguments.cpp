#include "ProgramArguments.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "Unicode.h"

namespace platform {

int ProgramArguments(int argc, wchar_t** argv, std::vector<std::string>& out, size_t& refused) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows arguments are UTF-16");
  out.clear();
  int result = 0;
  for (int index = 0; index < argc; ++index) {
    const std::u16string argument(reinterpret_cast<const char16_t*>(argv[index]));
    std::string utf8;
    bool unpaired = false;
    for (size_t i = 0; i < argument.size(); ++i) {
      const char32_t c = unicode::CodePointAt(argument, i);
      if (unicode::IsSurrogate(c)) {
        // Converting it would put U+FFFD in its place, and the program would act on a name or
        // option the user did not give.
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned(c));
        utf8 += escaped;
        unpaired = true;
      } else {
        unicode::AppendUtf8(utf8, c);
      }
    }
    if (unpaired && result == 0) {
      result = EILSEQ;
      refused = size_t(index);
    }
    out.push_back(std::move(utf8));
  }
  return result;
}

}  // namespace platform
