#include <QFile>
#include <QFileInfo>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "FileSystem.h"
#include "OperatorTexts.h"
#include "Startup.h"

// With no arguments the window opens; with a command the program runs headless. A folder or file
// given alone (dropped on the program's icon: the desktop entry passes it) opens the window, a
// folder as the folder to pack; a command's name is always the command.
int main(int argc, char** argv) {
  bool dropped = false, folder = false;
  if (argc == 2 && argv[1][0] != '-' && !IsCommandName(argv[1])) {
    platform::FileStatus given;
    dropped = platform::StatPath(ComponentPath(argv[1]), given) == 0 &&
              given.Kind != platform::EntryKind::DanglingLink;
    folder = dropped && given.Kind == platform::EntryKind::Directory;
  }
  if (argc > 1 && !dropped) return RunCommandLine(std::vector<std::string>(argv, argv + argc));
  if (!DisplayAvailable()) return NoDisplayUsage();
  return RunPatchPacker(argc, argv,
                        folder ? QFileInfo(QFile::decodeName(argv[1])).absoluteFilePath() : QString());
}
