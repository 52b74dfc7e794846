/*
 * Thin forwards from the component's console needs to the platform layer. They cover the standard
 * error terminal and its width, interrupt handlers tied to the cancel flag for the guard's
 * lifetime, and a copy of standard input spooled to a file at construction.
 */
#include "ProcessConsole.h"

#include "SevenZip.h"
#include "platform/Interrupts.h"
#include "platform/StandardInput.h"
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

TStandardInputCopy::TStandardInputCopy() : FFile(std::make_unique<platform::UniqueFd>()) {
  FError = platform::SpoolStandardInput(*FFile);
}

TStandardInputCopy::~TStandardInputCopy() = default;

std::string TStandardInputCopy::Path() const {
  return platform::DescriptorPath(FFile->Get());
}
