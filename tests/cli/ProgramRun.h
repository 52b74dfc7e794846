// Runs the built program as a build server does: a child process with no display.
#pragma once

#include <string>

#include "TestSupport.h"

struct ProgramRun {
  int status;
  std::string out, err;
};

// Runs the program with the arguments (shell words), no display and the local time of UTC+8; its
// exit status and output.
inline ProgramRun Program(const std::string& arguments) {
  TempDir capture;
  ProgramRun r;
  r.status =
      RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TZ=Asia/Shanghai " +
                 std::string(PROGRAM) + " " + arguments + " > " + capture / "out" + " 2> " + capture / "err");
  r.out = ReadFile(capture / "out");
  r.err = ReadFile(capture / "err");
  return r;
}
