// The program's entry on Windows: started without arguments it opens its window, as the Linux
// program does, and so it does with a folder dropped on its icon (Explorer passes the folder's
// path); with any other arguments it is the command line. The system gives the arguments as
// UTF-16, the command line takes UTF-8.
#include <string>
#include <vector>

#include "CommandLine.h"
#include "ProgramArguments.h"
#include "StandardStreams.h"
#include "WindowStartup.h"

namespace {

// The window, or where there is no desktop to show it on, the command line's word on that (as on
// Linux without a display: a usage error pointing at the commands).
int OpenWindow(const std::wstring& sourceFolder) {
  const int status = RunPackingWindow(sourceFolder);
  return status == kNoDesktopStatus ? NoDisplayUsage() : status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc <= 1) return OpenWindow(std::wstring());
  if (argc == 2 && IsDroppedFolderArgument({argv[1]})) return OpenWindow(argv[1]);
  std::vector<std::string> arguments;
  size_t refused = 0;
  if (platform::ProgramArguments(argc, argv, arguments, refused) != 0) {
    const std::string message = "patchpacker: argument " + std::to_string(refused) + " (" +
                                arguments[refused] +
                                ") holds an unpaired UTF-16 surrogate (shown as \\uXXXX): it is no valid "
                                "text, so it names no file and is no option; nothing was done\n";
    (void)platform::WriteStandardText(platform::StandardStream::Error, message);
    return kExitUsage;
  }
  return RunCommandLine(arguments);
}
