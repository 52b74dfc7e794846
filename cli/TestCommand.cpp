#include "TestCommand.h"

#include "CommandSupport.h"
#include "ConsoleProgress.h"
#include "FailureTexts.h"
#include "Json.h"
#include "ListCommand.h"
#include "OperatorTexts.h"
#include "ProcessConsole.h"
#include "SevenZip.h"
#include "StandardText.h"

namespace {

// The items of a tested archive: all of them, and the files among them (the rest are folders).
struct TTestedItems {
  int32_t Items = -1;  // -1: the test failed
  int32_t Files = -1;  // -1: unknown
};

// {format, version, archive, ok, items, files, folders, error, item}: the item is the one that
// failed, null when the archive as a whole did.
std::string TestJson(const TArchiveInput& input, const TTestedItems& count, const std::string& error,
                     const WideString& item) {
  const std::string archive =
      input.Given == "-" ? json::Quote(std::string("-")) : json::QuoteFilePath(ComponentPath(input.Given));
  const auto number = [](int32_t n) { return n >= 0 ? std::to_string(n) : std::string("null"); };
  const bool ok = count.Items >= 0;
  const bool split = ok && count.Files >= 0;
  return "{\"format\": \"patchpacker-test\", \"version\": 1, \"archive\": " + archive +
         ", \"ok\": " + (ok ? "true" : "false") + ", \"items\": " + number(count.Items) +
         ", \"files\": " + number(split ? count.Files : -1) +
         ", \"folders\": " + number(split ? count.Items - count.Files : -1) +
         ", \"error\": " + (ok ? std::string("null") : json::Quote(error)) +
         ", \"item\": " + (item.empty() ? std::string("null") : json::Quote(item)) + "}\n";
}

// " (F files, D folders)", or nothing when the files are not known.
std::string FilesAndFolders(const TTestedItems& count) {
  if (count.Files < 0) return std::string();
  const int32_t folders = count.Items - count.Files;
  return " (" + std::to_string(count.Files) + (count.Files == 1 ? " file, " : " files, ") +
         std::to_string(folders) + (folders == 1 ? " folder)" : " folders)");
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
  TTestedItems count{zip.Test()};
  progress.Clear();
  if (int signal = TInterruptGuard::Received()) return 128 + signal;
  if (count.Items < 0) {
    const std::string text = OpenFailureText(zip, outcome, input.Shown());
    PrintError(text);
    // A failure of the archive as a whole names the archive: no item then.
    if (json)
      standard_text::Output(TestJson(
          input, count, text, outcome.MessageName == zip.SZFileName ? WideString() : outcome.MessageName));
    return kExitFailure;
  }
  // The files among the items, as list shows them (it leaves the folders out): read from the
  // header again, which the test has just checked whole.
  std::vector<TListedItem> files;
  if (ListItems(zip, files) == count.Items) count.Files = int32_t(files.size());
  if (json)
    standard_text::Output(TestJson(input, count, std::string(), WideString()));
  else
    standard_text::Output(input.Shown() + ": " + std::to_string(count.Items) + " items OK" +
                          FilesAndFolders(count) + "\n");
  return kExitSuccess;
}
