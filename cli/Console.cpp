/*
 * Forwards the terminal queries and the interrupt handling to the platform layer. TInterruptGuard
 * ties the handlers to the component's cancel flag and restores them when it is destroyed.
 */
#include "Console.h"

#include "SevenZip.h"
#include "platform/Interrupts.h"
#include "platform/Terminal.h"

bool StandardErrorIsTerminal() {
  return platform::StandardErrorIsTerminal();
}

int StandardErrorColumns() {
  return platform::StandardErrorColumns();
}

TInterruptGuard::TInterruptGuard(TSevenZip& zip) {
  platform::InstallInterruptHandlers(zip.CancelFlag());
}

TInterruptGuard::~TInterruptGuard() {
  platform::RestoreInterruptHandlers();
}

int TInterruptGuard::Received() {
  return platform::ReceivedInterrupt();
}
