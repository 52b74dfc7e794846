#include "TestCommand.h"

#include <cstdio>

#include "CommandSupport.h"
#include "ProcessConsole.h"
#include "ConsoleProgress.h"
#include "FailureTexts.h"
#include "OperatorTexts.h"
#include "SevenZip.h"

int TestCommand(TSevenZip& zip, const QString& archive, bool quiet) {
  TArchiveInput input;
  if (!input.Open(archive)) return kExitFailure;
  zip.SZFileName = ComponentPath(input.Path);
  TJobOutcome outcome;
  zip.OnMessage = [&](TObject*, int, const std::string&, const WideString& name) {
    outcome.MessageName = name;
  };
  TConsoleProgress progress(!quiet && StandardErrorIsTerminal());
  zip.OnTestProgress = [&](TObject*, const WideString& item, int64_t done, int64_t total) {
    progress.Update(QStringLiteral("verifying ") + ShownPath(item), done, total);
  };
  TInterruptGuard guard(zip);
  const int32_t count = zip.Test();
  progress.Clear();
  if (int signal = TInterruptGuard::Received()) return 128 + signal;
  if (count < 0) {
    PrintError(OpenFailureText(zip, outcome, input.Shown()));
    return kExitFailure;
  }
  std::printf("%s: %d items OK\n", qPrintable(input.Shown()), count);
  return kExitSuccess;
}
