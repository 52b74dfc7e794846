/*
 * Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE, keeping the previous ones in gSaved.
 * A first SIGINT or SIGTERM is only recorded and sets the caller's cancel flag. Any other of these
 * signals, or a second interrupt, removes the registered temporaries and ends the process by the
 * signal's default action. Install must come before Restore, since gSaved is filled only by
 * Install.
 */
#include "Interrupts.h"

#include <signal.h>

#include "FileSystem.h"

namespace platform {
namespace {

std::atomic<std::atomic<bool>*> gCancel{nullptr};
std::atomic<int> gReceived{0};
struct sigaction gSaved[4];
const int kSignals[4] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<std::atomic<bool>*>::is_always_lock_free,
              "the flags are set from a signal handler");

void EndNow(int signal) {
  // unlink and raise are async-signal-safe: no temporary outlives the process.
  RemoveRegisteredTemporaries();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void OnSignal(int signal) {
  // A second SIGINT or SIGTERM, once one is recorded, ends the process at once.
  if ((signal != SIGINT && signal != SIGTERM) || gReceived.load() != 0) return EndNow(signal);
  gReceived.store(signal);
  if (std::atomic<bool>* cancel = gCancel.load()) cancel->store(true);
}

}  // namespace

void InstallInterruptHandlers(std::atomic<bool>* cancelFlag) {
  gReceived = 0;
  gCancel = cancelFlag;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 4; ++i) ::sigaction(kSignals[i], &action, &gSaved[i]);
}

void RestoreInterruptHandlers() {
  for (int i = 0; i < 4; ++i) ::sigaction(kSignals[i], &gSaved[i], nullptr);
  gCancel = nullptr;
}

int ReceivedInterrupt() {
  return gReceived.load();
}

}  // namespace platform
