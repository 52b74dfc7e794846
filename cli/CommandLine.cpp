#include "CommandLine.h"

#include <QCoreApplication>
#include <cstdio>

#include "CommandHelp.h"
#include "CommandOptions.h"
#include "DiffCommand.h"
#include "KeygenCommand.h"
#include "ListCommand.h"
#include "ManifestCommand.h"
#include "PackCommand.h"
#include "SevenZip.h"
#include "TestCommand.h"
#include "VerifyCommand.h"

namespace {

// The commands that need the component.
int RunArchiveCommand(const TCommandOptions& o) {
  std::unique_ptr<TSevenZip> zip;
  try {
    zip = MakeComponent();
  } catch (const std::exception& e) {
    PrintError(QString::fromUtf8(e.what()));
    return kExitFailure;
  }
  const QStringList& args = o.Arguments;
  if (o.Command == QStringLiteral("list")) return ListCommand(*zip, args[0], o.Json);
  if (o.Command == QStringLiteral("test")) return TestCommand(*zip, args[0], o.Quiet, o.Json);
  if (o.Command == QStringLiteral("verify"))
    return TestCommand(*zip, QString::fromStdString(FirstVolume(args[0].toStdString())), o.Quiet, false);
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
  const QStringList& args = o.Arguments;
  if (o.Command == QStringLiteral("keygen"))
    return KeygenCommand(o.PublicKey.toStdString(), o.SecretKey.toStdString(), o.Password);
  if (o.Command == QStringLiteral("manifest"))
    return ManifestCommand(args[0], o.Output, o.FollowOutsideLinks, o.SignKey, o.Password);
  if (o.Command == QStringLiteral("diff")) return DiffCommand(args[0], args[1], o.Json, o.FollowOutsideLinks);
  if (o.Command == QStringLiteral("verify")) {  // the signature first; the component only for --test
    const int status = VerifyCommand(args[0].toStdString(), o.PublicKey.toStdString());
    if (status != kExitSuccess || !o.TestItems) return status;
  }
  return RunArchiveCommand(o);
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("patchpacker"));
  QCoreApplication::setApplicationVersion(QStringLiteral(PATCHPACKER_VERSION));

  TCommandOptions options;
  if (int status = ParseCommandLine(application.arguments(), options)) return status;
  if (options.Help) {
    if (options.HelpCommand.isEmpty())
      std::fputs(GeneralHelp(), stdout);
    else
      std::fputs(CommandHelp(options.HelpCommand).toUtf8().constData(), stdout);
    return FinishStandardOutput(kExitSuccess);
  }
  if (options.Version) {
    std::printf("patchpacker %s\n", PATCHPACKER_VERSION);
    return kExitSuccess;
  }
  return FinishStandardOutput(RunCommand(options));
}

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (!qgetenv(name).isEmpty()) return true;
  return false;
}

int NoDisplayUsage() {
  PrintError(QStringLiteral("no display found to open the window; the commands run without one"));
  std::fprintf(stderr, "Try 'patchpacker --help'.\n");
  return kExitUsage;
}
