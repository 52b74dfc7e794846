// What the command line needs of the terminal and the process: whether standard error is a
// terminal and how wide, and Ctrl+C / SIGTERM turned into a clean cancel of the component.
#pragma once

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
