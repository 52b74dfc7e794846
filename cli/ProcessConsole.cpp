/*
 * Forwards the command line's console and process needs to the platform layer: terminal queries,
 * interrupt handlers tied to the component's cancel flag, and standard input spooled into a
 * temporary file.
 */
#include "ProcessConsole.h"

#include "Interrupts.h"
#include "SevenZip.h"
#include "StandardInput.h"
#include "Terminal.h"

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
  // The OS error of the copy is kept rather than thrown; a caller checks Error() before relying on
  // Path().
  FError = platform::SpoolStandardInput(*FFile);
}

TStandardInputCopy::~TStandardInputCopy() = default;

std::string TStandardInputCopy::Path() const {
  return platform::DescriptorPath(FFile->Get());
}
