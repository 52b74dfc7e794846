#include "Interrupts.h"

#include <windows.h>

#include <csignal>

#include "FileSystem.h"

namespace platform {
namespace {

// The console calls the handler on a thread of its own, at any moment: it shares only atomics.
std::atomic<std::atomic<bool>*> gCancel{nullptr};
std::atomic<int> gReceived{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<std::atomic<bool>*>::is_always_lock_free,
              "the flags are set from the console's handler thread");

BOOL WINAPI OnControl(DWORD event) {
  // Ctrl+C and Ctrl+Break are the user's interrupt, as SIGINT is on POSIX (the command line
  // then exits with 128 + SIGINT): the first one cancels the job, which removes its temporaries.
  if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && gReceived.load() == 0) {
    gReceived.store(SIGINT);
    if (std::atomic<bool>* cancel = gCancel.load()) cancel->store(true);
    return TRUE;
  }
  // A second interrupt, or the console closing, the user logging off or the system shutting
  // down: the process ends now (the next handler, the system's own, ends it), so its temporaries
  // go first.
  RemoveRegisteredTemporaries();
  return FALSE;
}

}  // namespace

void InstallInterruptHandlers(std::atomic<bool>* cancelFlag) {
  gReceived = 0;
  gCancel = cancelFlag;
  ::SetConsoleCtrlHandler(OnControl, TRUE);
}

void RestoreInterruptHandlers() {
  ::SetConsoleCtrlHandler(OnControl, FALSE);
  gCancel = nullptr;
}

int ReceivedInterrupt() {
  return gReceived.load();
}

}  // namespace platform
