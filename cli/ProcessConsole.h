// The component's public face for a command line: what it needs of the terminal and the process: whether
// standard error is a terminal and how wide, and Ctrl+C / SIGTERM turned into a clean cancel of the
// component.
#pragma once

#include <memory>
#include <string>

class TSevenZip;

bool StandardErrorIsTerminal();
int StandardErrorColumns();  // 80 when unknown

// While it lives, SIGINT and SIGTERM ask the component to cancel (at its next report) instead
// of ending the process; a second signal, or SIGHUP or SIGPIPE, removes the job's temporaries
// and ends it at once, as the default would.
class TInterruptGuard {
 public:
  explicit TInterruptGuard(TSevenZip& zip);
  ~TInterruptGuard();
  TInterruptGuard(const TInterruptGuard&) = delete;
  TInterruptGuard& operator=(const TInterruptGuard&) = delete;

  // The signal that arrived, 0 when none did.
  static int Received();
};

namespace platform {
class UniqueFd;
}

// An archive given as "-": standard input copied into an unnamed temporary file, opened by name
// through the process's descriptor.
class TStandardInputCopy {
 public:
  TStandardInputCopy();
  ~TStandardInputCopy();
  TStandardInputCopy(const TStandardInputCopy&) = delete;
  TStandardInputCopy& operator=(const TStandardInputCopy&) = delete;

  int Error() const { return FError; }  // the OS error of the copy, 0 when it was made
  std::string Path() const;             // the name the copy opens under

 private:
  std::unique_ptr<platform::UniqueFd> FFile;
  int FError = 0;
};
