#include <string>
#include <vector>

#include "CommandLine.h"
#include "FileSystem.h"
#include "OperatorTexts.h"

// The program of a build without the window (PATCHPACKER_BUILD_FRONTEND=OFF: a build server's, or
// the thread sanitizer's, whose command-line suites need none): the commands only. Started with no
// command, or with a folder or file alone (which opens the window of the windowed program), it says
// what the windowed program says where there is no display.
int main(int argc, char** argv) {
  bool given = false;
  if (argc == 2 && argv[1][0] != '-' && !IsCommandName(argv[1])) {
    platform::FileStatus status;
    given = platform::StatPath(ComponentPath(argv[1]), status) == 0 &&
            status.Kind != platform::EntryKind::DanglingLink;
  }
  if (argc > 1 && !given) return RunCommandLine(std::vector<std::string>(argv, argv + argc));
  return NoDisplayUsage();
}
