#include "TestCommand.h"

#include "CommandSupport.h"
#include "ConsoleProgress.h"
#include "FailureTexts.h"
#include "Json.h"
#include "OperatorTexts.h"
#include "ProcessConsole.h"
#include "SevenZip.h"
#include "StandardText.h"

namespace {

// {format, version, archive, ok, items, error, item}: the item is the one that failed, null when
// the archive as a whole did.
std::string TestJson(const TArchiveInput& input, int32_t count, const std::string& error,
                     const WideString& item) {
  const std::string archive =
      input.Given == "-" ? json::Quote(std::string("-")) : json::Quote(ComponentPath(input.Given));
  return "{\"format\": \"patchpacker-test\", \"version\": 1, \"archive\": " + archive +
         ", \"ok\": " + (count >= 0 ? "true" : "false") +
         ", \"items\": " + (count >= 0 ? std::to_string(count) : std::string("null")) +
         ", \"error\": " + (count >= 0 ? std::string("null") : json::Quote(error)) +
         ", \"item\": " + (item.empty() ? std::string("null") : json::Quote(item)) + "}\n";
}

}  // namespace

int TestCommand(TSevenZip& zip, const std::string& archive, bool quiet, bool json) {
  TArchiveInput input;
  if (!input.Open(archive)) return kExitFailure;
  zip.SZFileName = ComponentPath(input.Path);
  TJobOutcome outcome;
  zip.OnMessage = [&](TObject*, int, const std::string&, const WideString& name) {
    outcome.MessageName = name;
  };
  TConsoleProgress progress(!quiet && StandardErrorIsTerminal());
  zip.OnTestProgress = [&](TObject*, const WideString& item, int64_t done, int64_t total) {
    progress.Update("verifying " + ShownPath(item), done, total);
  };
  TInterruptGuard guard(zip);
  const int32_t count = zip.Test();
  progress.Clear();
  if (int signal = TInterruptGuard::Received()) return 128 + signal;
  if (count < 0) {
    const std::string text = OpenFailureText(zip, outcome, input.Shown());
    PrintError(text);
    // A failure of the archive as a whole names the archive: no item then.
    if (json)
      standard_text::Output(TestJson(
          input, count, text, outcome.MessageName == zip.SZFileName ? WideString() : outcome.MessageName));
    return kExitFailure;
  }
  if (json)
    standard_text::Output(TestJson(input, count, std::string(), WideString()));
  else
    standard_text::Output(input.Shown() + ": " + std::to_string(count) + " items OK\n");
  return kExitSuccess;
}
