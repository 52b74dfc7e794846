// What the command line needs of its terminal: its width, and a password asked on it without echo.
#pragma once

#include "UniqueFd.h"

namespace platform {

bool StandardErrorIsTerminal();
int StandardErrorColumns();  // 80 when unknown

// The process's controlling terminal, open to read and write; 0, or the OS error (ENOTTY when
// what was opened is no terminal).
[[nodiscard]] int OpenTerminal(UniqueFd& out);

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
