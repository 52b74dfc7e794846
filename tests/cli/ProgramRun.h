// Runs the built program as a build server does: a child process with no display.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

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

// The program run as an ordinary user (nobody, when the tests run as root, who reads every
// folder), so an unreadable folder is unreadable to it; its output as Program gives it.
inline ProgramRun ProgramAsUser(const std::string& arguments) {
  const std::string user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  TempDir capture;
  ::chmod(capture.Path().c_str(), 0777);
  ProgramRun r;
  r.status =
      RunCommand(user + "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TZ=Asia/Shanghai timeout 60 " +
                 std::string(PROGRAM) + " " + arguments + " > " + capture / "out" + " 2> " + capture / "err");
  r.out = ReadFile(capture / "out");
  r.err = ReadFile(capture / "err");
  return r;
}
