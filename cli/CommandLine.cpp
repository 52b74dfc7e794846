#include "CommandLine.h"

#include <clocale>
#include <cstdlib>
#include <new>

#include "CommandHelp.h"
#include "CommandOptions.h"
#include "DiffCommand.h"
#include "KeygenCommand.h"
#include "ListCommand.h"
#include "ManifestCommand.h"
#include "PackCommand.h"
#include "SevenZip.h"
#include "StandardStreams.h"
#include "StandardText.h"
#include "TestCommand.h"
#include "VerifyCommand.h"

namespace {

// The commands that need the component.
int RunArchiveCommand(const TCommandOptions& o) {
  std::unique_ptr<TSevenZip> zip;
  try {
    zip = MakeComponent();
  } catch (const std::exception& e) {
    PrintError(e.what());
    return kExitFailure;
  }
  const std::vector<std::string>& args = o.Arguments;
  if (o.Command == "list") return ListCommand(*zip, args[0], o.Json);
  if (o.Command == "test") return TestCommand(*zip, args[0], o.Quiet, o.Json);
  if (o.Command == "verify") return TestCommand(*zip, FirstVolume(args[0]), o.Quiet, false);
  TPackOptions pack;
  pack.Folder = args[0];
  pack.Archive = args[1];
  pack.VolumeSize = o.VolumeSize;
  pack.Quiet = o.Quiet;
  pack.FollowOutsideLinks = o.FollowOutsideLinks;
  pack.PackSince = o.PackSince;
  pack.Since = o.Since;
  pack.Reuse = o.Reuse;
  pack.SinceKey = o.SinceKey;
  pack.Json = o.Json;
  pack.FailOnRemoved = o.FailOnRemoved;
  pack.SignKey = o.SignKey;
  pack.Password = o.Password;
  return PackCommand(*zip, pack);
}

int RunCommand(const TCommandOptions& o) {
  const std::vector<std::string>& args = o.Arguments;
  if (o.Command == "keygen") return KeygenCommand(o.PublicKey, o.SecretKey, o.Password);
  if (o.Command == "manifest")
    return ManifestCommand(args[0], o.Output, o.FollowOutsideLinks, o.SignKey, o.Password);
  if (o.Command == "diff") return DiffCommand(args[0], args[1], o.Json, o.FollowOutsideLinks);
  if (o.Command == "verify") {  // the signature first; the component only for --test
    const int status = VerifyCommand(args[0], o.PublicKey);
    if (status != kExitSuccess || !o.TestItems) return status;
  }
  return RunArchiveCommand(o);
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& arguments) {
  // The user's language for the system's messages, as any program's; numbers stay as JSON
  // writes them.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");

  TCommandOptions options;
  if (int status = ParseCommandLine(arguments, options)) return status;
  if (options.Help) {
    standard_text::Output(options.HelpCommand.empty() ? GeneralHelp() : CommandHelp(options.HelpCommand));
    return FinishStandardOutput(kExitSuccess);
  }
  if (options.Version) {
    standard_text::Output("patchpacker " PATCHPACKER_VERSION "\n");
    (void)standard_text::FlushOutput();  // a failure to show the version changes no status
    return kExitSuccess;
  }
  // JSON, whose standard is UTF-8, and an archive go to a pipe or file on Windows as they are;
  // other text in the console's code page, as the system's own commands write it.
  const bool json = options.Json || options.Command == "manifest";
  const bool archive =
      options.Command == "pack" && options.Arguments.size() == 2 && options.Arguments[1] == "-";
  if (json || archive) platform::SetPipedText(platform::StandardStream::Output, platform::PipedText::AsGiven);
  try {
    return FinishStandardOutput(RunCommand(options));
  } catch (const std::bad_alloc&) {
    // What reads an input names it when memory runs out; this is the last word, never an abort.
    PrintError("not enough memory to run the " + options.Command + " command");
    return kExitFailure;
  }
}

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

int NoDisplayUsage() {
  PrintError("no display found to open the window; the commands run without one");
  standard_text::Error("Try 'patchpacker --help'.\n");
  return kExitUsage;
}
