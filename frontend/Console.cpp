/*
 * Catches SIGINT and SIGTERM while a TInterruptGuard lives: the handler records the signal in
 * gReceived and sets the bound component's CancelRequested flag, and the destructor puts the
 * earlier actions back. Any signal after the first takes the default action at once. The saved
 * actions and the target are single globals, so they hold one guard's state at a time.
 */
#include "Console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

#include "SevenZip.h"

namespace {

std::atomic<TSevenZip*> gTarget{nullptr};
volatile sig_atomic_t gReceived = 0;
struct sigaction gSavedInt, gSavedTerm;

void OnSignal(int signal) {
  if (gReceived != 0) {
    // Asked twice: end now, as without the guard.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  // Recorded before the cancel request, so Received() reports the signal however the job ends.
  gReceived = signal;
  // A lock-free atomic store is safe in a signal handler; the component stops at its next report.
  if (TSevenZip* zip = gTarget.load()) zip->CancelRequested.store(true);
}

static_assert(std::atomic<bool>::is_always_lock_free,
              "the cancel flag must be settable from a signal handler");

}  // namespace

bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

int StandardErrorColumns() {
  struct winsize size {};
  // A failed query or a zero width gives 80 columns.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

TInterruptGuard::TInterruptGuard(TSevenZip& zip) {
  // Cleared first, so a signal caught under an earlier guard does not count for this one; the
  // target is set before the handlers are installed.
  gReceived = 0;
  gTarget = &zip;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &gSavedInt);
  ::sigaction(SIGTERM, &action, &gSavedTerm);
}

TInterruptGuard::~TInterruptGuard() {
  ::sigaction(SIGINT, &gSavedInt, nullptr);
  ::sigaction(SIGTERM, &gSavedTerm, nullptr);
  // Cleared only after both actions are restored, so the handler never reads a target whose guard
  // is gone.
  gTarget = nullptr;
}

// The signal number, or 0 when none came; a command returns 128 plus it.
int TInterruptGuard::Received() {
  return gReceived;
}
