// The arguments the program was started with, as UTF-8 text; the first one names the program.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

#ifdef _WIN32
// From the UTF-16 arguments that wmain receives. 0, or EILSEQ when an argument holds an unpaired
// surrogate, which no UTF-8 text (and so no name or option the program takes) can carry: refused
// is then its index, and out[refused] shows it with each unpaired surrogate written as \uXXXX, for
// the message that refuses it.
[[nodiscard]] int ProgramArguments(int argc, wchar_t** argv, std::vector<std::string>& out, size_t& refused);
#else
// A POSIX argument is bytes, as a name is: they are passed on as they are.
std::vector<std::string> ProgramArguments(int argc, char** argv);
#endif

}  // namespace platform
