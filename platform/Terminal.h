// What the command line needs of its terminal: its width, and a password asked on it without echo.
#pragma once

#include <cstddef>
#include <string_view>

#include "UniqueFd.h"

namespace platform {

bool StandardErrorIsTerminal();
int StandardErrorColumns();  // 80 when unknown

// The process's controlling terminal, open to read and write; 0, or the OS error (ENOTTY when
// what was opened is no terminal).
[[nodiscard]] int OpenTerminal(UniqueFd& out);
// Up to size bytes typed on the terminal, as UTF-8 on every system (a Windows console gives
// UTF-16: it is converted here, and a line ends in "\r\n"); got is 0 at the end of the input. An
// interrupted read is resumed.
[[nodiscard]] int ReadTerminal(int terminal, void* data, size_t size, size_t& got);
// Writes all of a UTF-8 text to the terminal.
[[nodiscard]] int WriteTerminal(int terminal, std::string_view utf8);

// Echo off on a terminal while it lives (the line break that ends a line is still echoed); the
// settings come back also when SIGINT, SIGTERM or SIGHUP ends the process meanwhile.
class EchoOff {
 public:
  explicit EchoOff(int terminal);
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
};

}  // namespace platform
