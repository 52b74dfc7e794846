#include "TestCommand.h"

#include <cstdio>

#include "CommandSupport.h"
#include "ConsoleProgress.h"
#include "FailureTexts.h"
#include "Json.h"
#include "OperatorTexts.h"
#include "ProcessConsole.h"
#include "SevenZip.h"

namespace {

// {format, version, archive, ok, items, error, item}: the item is the one that failed, null when
// the archive as a whole did.
std::string TestJson(const TArchiveInput& input, int32_t count, const QString& error,
                     const WideString& item) {
  const std::string archive = input.Given == QStringLiteral("-") ? json::Quote(std::string("-"))
                                                                 : json::Quote(ComponentPath(input.Given));
  return "{\"format\": \"patchpacker-test\", \"version\": 1, \"archive\": " + archive +
         ", \"ok\": " + (count >= 0 ? "true" : "false") +
         ", \"items\": " + (count >= 0 ? std::to_string(count) : std::string("null")) +
         ", \"error\": " + (count >= 0 ? std::string("null") : json::Quote(error.toStdString())) +
         ", \"item\": " + (item.empty() ? std::string("null") : json::Quote(item)) + "}\n";
}

}  // namespace

int TestCommand(TSevenZip& zip, const QString& archive, bool quiet, bool json) {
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
    const QString text = OpenFailureText(zip, outcome, input.Shown());
    PrintError(text);
    // A failure of the archive as a whole names the archive: no item then.
    if (json)
      std::fputs(TestJson(input, count, text,
                          outcome.MessageName == zip.SZFileName ? WideString() : outcome.MessageName)
                     .c_str(),
                 stdout);
    return kExitFailure;
  }
  if (json)
    std::fputs(TestJson(input, count, QString(), WideString()).c_str(), stdout);
  else
    std::printf("%s: %d items OK\n", qPrintable(input.Shown()), count);
  return kExitSuccess;
}
