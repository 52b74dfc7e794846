// Runs the built program as a build server does: a child process with no display.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "TestSupport.h"

// The program the command line's suites start: the one this build made (BUILT_PROGRAM), or the one
// PATCHPACKER_TEST_PROGRAM names, which the Windows stage sets to a script that runs patchpacker.exe
// under wine (scripts/build-windows.sh), so the same suites check both programs.
inline const char* ProgramUnderTest() {
  static const std::string program = [] {
    const char* named = std::getenv("PATCHPACKER_TEST_PROGRAM");
    return std::string(named && *named ? named : BUILT_PROGRAM);
  }();
  return program.c_str();
}

// True when the program under test is the Windows one (PATCHPACKER_TEST_UNDER_WINE=1 beside it):
// what means nothing for a Windows program (POSIX modes, links, FIFOs, signals) is left out.
inline bool ProgramUnderWine() {
  const char* wine = std::getenv("PATCHPACKER_TEST_UNDER_WINE");
  return wine && std::string(wine) == "1";
}

// Skips the rest of a test where the program under test is the Windows one.
#define SKIP_UNDER_WINE()    \
  if (!ProgramUnderWine()) { \
  } else                     \
    GTEST_SKIP() << "not for the Windows program"

struct ProgramRun {
  int status;
  std::string out, err;
};

namespace program_run {

inline ProgramRun Run(const std::string& limits, const std::string& arguments) {
  TempDir capture;
  ::chmod(capture.Path().c_str(), 0777);  // a run as another user writes its output here too
  ProgramRun r;
  r.status = RunCommand(limits + "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TZ=Asia/Shanghai " +
                        std::string(ProgramUnderTest()) + " " + arguments + " > " + capture / "out" + " 2> " +
                        capture / "err");
  r.out = ReadFile(capture / "out");
  r.err = ReadFile(capture / "err");
  return r;
}

}  // namespace program_run

// A path as the program shows it: on Windows (the program under wine) with "\" between folders.
inline std::string Shown(std::string path) {
  if (ProgramUnderWine()) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The same inside a JSON string, where a "\" is written "\\".
inline std::string ShownInJson(const std::string& path) {
  std::string out;
  for (const char c : Shown(path)) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

// Runs the program with the arguments (shell words), no display and the local time of UTC+8; its
// exit status and output.
inline ProgramRun Program(const std::string& arguments) {
  return program_run::Run("", arguments);
}

// The same, for a run that may meet a planted file: the program is ended after 30 s (status 124)
// and, outside the sanitizers (which reserve terabytes of address space), given at most 4 GiB of
// memory, so a reader that waits on a FIFO or reads /dev/zero without end fails the test instead
// of holding or filling the machine.
inline ProgramRun BoundedProgram(const std::string& arguments) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string memory;
#else
  const std::string memory = "ulimit -v 4194304; ";
#endif
  return program_run::Run(memory + "timeout 30 ", arguments);
}

// The program run as an ordinary user (nobody, when the tests run as root, who reads every
// folder), so an unreadable folder is unreadable to it; its output as Program gives it.
inline ProgramRun ProgramAsUser(const std::string& arguments) {
  const std::string user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  return program_run::Run(user + "timeout 60 ", arguments);
}
