#include <QFile>
#include <QFileInfo>

#include "CommandLine.h"
#include "Startup.h"

// With no arguments the window opens; with a command the program runs headless. A folder or file
// given alone (dropped on the program's icon: the desktop entry passes it) opens the window, a
// folder as the folder to pack; a command's name is always the command.
int main(int argc, char** argv) {
  QString folder;
  bool dropped = false;
  if (argc == 2 && argv[1][0] != '-' && !IsCommandName(QString::fromUtf8(argv[1]))) {
    const QFileInfo given(QFile::decodeName(argv[1]));
    dropped = given.exists();
    if (given.isDir()) folder = given.absoluteFilePath();
  }
  if (argc > 1 && !dropped) return RunCommandLine(argc, argv);
  if (!DisplayAvailable()) return NoDisplayUsage();
  return RunPatchPacker(argc, argv, folder);
}
