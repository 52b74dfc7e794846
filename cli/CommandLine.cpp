#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include "ArchiveSigning.h"
#include "Console.h"
#include "DateTime.h"
#include "Json.h"
#include "KeyFiles.h"
#include "KeygenCommand.h"
#include "ManifestSigning.h"
#include "Messages.h"
#include "OperatorTexts.h"
#include "PublishedFile.h"
#include "ReleaseDiff.h"
#include "SigningError.h"
#include "StoredSettings.h"
#include "StreamWriter.h"
#include "VerifyCommand.h"
#include "WidePath.h"
#include "platform/FileSystem.h"

namespace {

const char* const kUsage =
    "Usage:\n"
    "  patchpacker                                    open the window\n"
    "  patchpacker pack <folder> <archive> [options]  pack a folder, verify the archive, then publish it\n"
    "  patchpacker list <archive> [--json]            list the items of an archive\n"
    "  patchpacker test <archive>                     decode every item and check its CRC\n"
    "  patchpacker manifest <folder> [-o FILE]        a JSON manifest of a release folder (SHA-256 of\n"
    "                                                 every file), on standard output or into FILE\n"
    "  patchpacker diff <manifest-or-folder> <folder> [--json]\n"
    "                                                 what pack --since would pack, and what was removed\n"
    "  patchpacker pack --since <manifest-or-folder> <folder> <archive>\n"
    "                                                 pack only the files that are new or changed since\n"
    "                                                 the previous release, and the new folders\n"
    "  patchpacker keygen -p PUBLIC -s SECRET         a key pair for signing, in minisign's format\n"
    "  patchpacker verify <archive> -p PUBLIC [--test]\n"
    "                                                 check the archive's signature (<archive>.minisig)\n"
    "\n"
    "Options:\n"
    "  --volume-size BYTES  pack: write numbered volumes of this size (<archive>.001, ...)\n"
    "  --since PREVIOUS     pack: the previous release, as its manifest or its folder (compared by\n"
    "                       content, never by time alone)\n"
    "  --fail-on-removed    pack --since: fail (status 1, nothing written) when files were removed\n"
    "  --follow-outside-links\n"
    "                       pack, manifest, diff: pack a link that leads outside the folder as its\n"
    "                       target's content (without it, such a link fails the command)\n"
    "  --json               list: one JSON array of {path, size, packed, crc, modified};\n"
    "                       diff, pack --since: {added, changed, added_folders, removed, removed_folders}\n"
    "  -o, --output FILE    manifest: write the manifest into FILE (replaced only when complete)\n"
    "  --sign SECRET        pack: publish <volume>.minisig with each volume, all or nothing;\n"
    "                       manifest -o: sign the manifest into FILE.minisig\n"
    "  --since-key PUBLIC   pack --since: accept the manifest only when its signature holds\n"
    "  -p, --public-key F   keygen, verify: the public key file\n"
    "  -s, --secret-key F   keygen: the secret key file (created private, never overwritten)\n"
    "  --no-password        keygen: a secret key without password (for a build server's secret store)\n"
    "  --password-file F    keygen, --sign: the password is the first line of F (otherwise it is\n"
    "                       asked on the terminal; never give it on the command line)\n"
    "  --test               verify: also decode every item and check its CRC\n"
    "  -q, --quiet          no progress line on a terminal\n"
    "  -h, --help           this text\n"
    "  --version            the program's version\n"
    "\n"
    "pack uses the window's settings: 7z, LZMA, level 7, not solid, sub-folders included, paths\n"
    "relative to the folder. The archive name is used as given. The archive is published only when\n"
    "it is complete, flushed and verified; until then the previous file of that name stays as it\n"
    "was, also after a failure, Ctrl+C or a kill.\n"
    "\n"
    "Files removed since the previous release cannot be removed by a launcher that only extracts:\n"
    "pack --since warns of them on standard error (and lists them with --json).\n"
    "\n"
    "Exit status: 0 success, 1 the job failed (the reason on standard error), 2 a usage error,\n"
    "3 pack --since found nothing changed (no archive written), 130 interrupted (SIGINT),\n"
    "143 terminated (SIGTERM): nothing published, nothing left behind.\n";

const QString kVerifying = QStringLiteral("verifying ");

// --follow-outside-links: links that leave the folder are followed by every walk of this run
// (pack, and the folders that manifest, diff and pack --since compare), not refused.
bool gFollowOutsideLinks = false;

void PrintError(const QString& text) {
  QString line = text;
  line.replace(u'\n', QStringLiteral(": "));
  std::fprintf(stderr, "patchpacker: %s\n", qPrintable(line));
}

int UsageError(const QString& text) {
  PrintError(text);
  std::fprintf(stderr, "Try 'patchpacker --help'.\n");
  return kExitUsage;
}

// One line on standard error, rewritten in place: percentage, throughput, time left and the
// current file. Silent unless standard error is a terminal.
class TConsoleProgress {
 public:
  explicit TConsoleProgress(bool enabled) : FEnabled(enabled) {}
  ~TConsoleProgress() { Clear(); }

  void SetTotal(int64_t total) { FTotal = total; }
  void Update(const QString& label, int64_t done, int64_t total) {
    if (!FEnabled) return;
    auto now = std::chrono::steady_clock::now();
    if (now - FLastShown < std::chrono::milliseconds(100)) return;
    FLastShown = now;
    if (total > 0) FTotal = total;
    double seconds = std::chrono::duration<double>(now - FStart).count();
    double rate = seconds > 0 ? double(done) / seconds : 0;
    QString left = QStringLiteral("--:--");
    if (rate > 0 && FTotal >= done) {
      int s = int((FTotal - done) / rate);
      left = QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
    }
    int percent = FTotal > 0 ? int(100 * std::min(done, FTotal) / FTotal) : 0;
    QString line =
        QStringLiteral("%1% %2 MB/s %3 left  %4").arg(percent, 3).arg(rate / 1e6, 6, 'f', 1).arg(left, label);
    int width = StandardErrorColumns() - 1;
    if (line.size() > width) line = line.left(width);
    std::fprintf(stderr, "\r\033[K%s", qPrintable(line));
    std::fflush(stderr);
    FShown = true;
  }
  // Restarts the clock for a new phase (verification after packing).
  void Restart() {
    FStart = std::chrono::steady_clock::now();
    FLastShown = {};
  }
  void Clear() {
    if (!FShown) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    FShown = false;
  }

 private:
  bool FEnabled;
  bool FShown = false;
  int64_t FTotal = 0;
  std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point FLastShown{};
};

// The component as the window sets it up, from the same stored settings, with no handlers.
std::unique_ptr<TSevenZip> MakeComponent() {
  auto zip = std::make_unique<TSevenZip>(nullptr);
  ApplyStoredSettings(*zip, StoredSettingsText(), [](TSevenZip&, const std::string&, const std::string&) {
    return true;  // the window's handlers: the command line sets its own
  });
  return zip;
}

// An item as the listing shows it; plain folders are left out, as in the window.
struct TListedItem {
  WideString Path;
  int64_t Size, Packed;
  std::optional<uint32_t> Crc;  // folders and empty files carry none
  double Modified;              // local date-time
};

int32_t ListItems(TSevenZip& zip, std::vector<TListedItem>& items) {
  zip.OnListfile = [&](TObject*, const WideString& name, int64_t, int64_t size, int64_t packed, int64_t attr,
                       int64_t crc, const WideString&, double time) {
    if (attr == 16) return;
    const bool folder = (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::optional<uint32_t> itemCrc;
    if (!folder && size > 0) itemCrc = uint32_t(crc);
    items.push_back({name, size, packed, itemCrc, time});
  };
  return zip.List();
}

// "yyyy-mm-dd hh:mm:ss", or ISO 8601 with the zone's offset at that moment ("...T...+08:00").
std::string LocalTimeText(double dateTime, bool iso) {
  const TCalendarTime t = DecodeDateTime(dateTime);
  char text[40];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", t.Year, t.Month, t.Day,
                        iso ? 'T' : ' ', t.Hour, t.Minute, t.Second);
  if (iso) {
    int64_t moment = platform::LocalCalendarToUnix(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
    int offset = platform::LocalOffsetSeconds(moment) / 60;
    if (offset == 0)
      std::snprintf(text + n, sizeof text - size_t(n), "Z");
    else
      std::snprintf(text + n, sizeof text - size_t(n), "%c%02d:%02d", offset < 0 ? '-' : '+',
                    std::abs(offset) / 60, std::abs(offset) % 60);
  }
  return text;
}

int ListCommand(TSevenZip& zip, const QString& archive, bool json) {
  zip.SZFileName = ComponentPath(archive);
  std::vector<TListedItem> items;
  if (ListItems(zip, items) < 0) {
    PrintError(FailureText(zip, TJobOutcome{}));
    return kExitFailure;
  }
  std::string out;
  if (json) out += "[";
  for (size_t i = 0; i < items.size(); ++i) {
    const TListedItem& item = items[i];
    const QByteArray path = ShownPath(item.Path).toUtf8();
    const std::string crc = item.Crc ? CrcText(*item.Crc).toStdString() : std::string();
    if (json) {
      out += i == 0 ? "\n  {" : ",\n  {";
      out += "\"path\": " + json::Quote(item.Path) + ", \"size\": " + std::to_string(item.Size) +
             ", \"packed\": " + std::to_string(item.Packed) +
             ", \"crc\": " + (item.Crc ? "\"" + crc + "\"" : std::string("null")) + ", \"modified\": \"" +
             LocalTimeText(item.Modified, true) + "\"}";
    } else {
      out.append(path.constData(), size_t(path.size()));
      out += "\t" + std::to_string(item.Packed) + "\t" + std::to_string(item.Size) + "\t" +
             (item.Crc ? crc : "-") + "\t" + LocalTimeText(item.Modified, false) + "\n";
    }
    if (out.size() > (1 << 16)) std::fwrite(out.data(), 1, out.size(), stdout), out.clear();
  }
  if (json) out += items.empty() ? "]\n" : "\n]\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kExitSuccess;
}

int TestCommand(TSevenZip& zip, const QString& archive, bool quiet) {
  zip.SZFileName = ComponentPath(archive);
  TJobOutcome outcome;
  zip.OnMessage = [&](TObject*, int, const std::string&, const WideString& name) {
    outcome.MessageName = name;
  };
  TConsoleProgress progress(!quiet && StandardErrorIsTerminal());
  zip.OnTestProgress = [&](TObject*, const WideString& item, int64_t done, int64_t total) {
    progress.Update(kVerifying + ShownPath(item), done, total);
  };
  TInterruptGuard guard(zip);
  int32_t count = zip.Test();
  progress.Clear();
  if (int signal = TInterruptGuard::Received()) return 128 + signal;
  if (count < 0) {
    PrintError(FailureText(zip, outcome));
    return kExitFailure;
  }
  std::printf("%s: %d items OK\n", qPrintable(archive), count);
  return kExitSuccess;
}

// Packs the folder, or only the given items of it (paths relative to it), when items is set.
int PackCommand(TSevenZip& zip, const QString& folder, const QString& archive, int32_t volumeSize, bool quiet,
                const std::vector<WideString>* items = nullptr, bool summary = true) {
  const WideString source = ComponentPath(folder);
  zip.SZFileName = ComponentPath(archive);
  zip.SetVolumeSize(volumeSize);
  zip.AddRootDir = source;
  zip.FileList.Clear();
  if (items == nullptr) {
    zip.FileList.Add(source + u"\\*.*");
  } else {
    // Named exactly: a "*" or "?" in a name is part of it, and a file gone since it was compared
    // fails the job.
    zip.ExactFileList.Clear();
    for (const WideString& item : *items) zip.ExactFileList.Add(source + u"\\" + item);
  }

  TJobOutcome outcome;
  outcome.SourceFolder = source;
  zip.OnMessage = [&](TObject*, int, const std::string&, const WideString& name) {
    outcome.MessageName = name;
  };
  TConsoleProgress progress(!quiet && StandardErrorIsTerminal());
  QString current;
  bool verifying = false;
  zip.OnPreProgress = [&](TObject*, int64_t total) { progress.SetTotal(total); };
  zip.OnAddfile = [&](TObject*, const WideString& name, int64_t) {
    outcome.LastAddedFile = name;
    current = ShownPath(name);
  };
  zip.OnProgress = [&](TObject*, const WideString&, int64_t done, int64_t) {
    progress.Update(current, done, 0);
  };
  // Verification starts at most one report interval before its first report.
  std::chrono::steady_clock::time_point verifyStart{};
  zip.OnTestProgress = [&](TObject*, const WideString& item, int64_t done, int64_t total) {
    if (!verifying) verifying = true, progress.Restart(), verifyStart = std::chrono::steady_clock::now();
    progress.Update(kVerifying + ShownPath(item), done, total);
  };

  const auto start = std::chrono::steady_clock::now();
  TInterruptGuard guard(zip);
  if (int signal = TInterruptGuard::Received()) return 128 + signal;
  try {
    outcome.Result = zip.Add();
  } catch (const std::exception&) {
    outcome.Raised = true;
  }
  progress.Clear();
  const auto end = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(end - start).count();
  const double verifySeconds = verifying ? std::chrono::duration<double>(end - verifyStart).count() : 0;
  if (outcome.Raised || outcome.Result != 0) {
    if (int signal = TInterruptGuard::Received()) {
      PrintError(QStringLiteral("cancelled; nothing was published"));
      return 128 + signal;
    }
    PrintError(FailureText(zip, outcome));
    return kExitFailure;
  }

  // The summary: what went in and what was published.
  int64_t files = 0, bytesIn = 0, archiveBytes = 0;
  for (const WideString& name : zip.VolumeNames) {
    platform::FileStatus status;
    if (platform::StatPath(name, status) == 0) archiveBytes += status.Size;
  }
  std::vector<TListedItem> listed;
  ListItems(zip, listed);
  for (const TListedItem& item : listed)
    if (item.Crc || item.Size == 0) ++files, bytesIn += item.Size;  // folders with attributes have no CRC
  if (!summary) return kExitSuccess;
  std::printf("packed %lld files, %lld bytes into %s: %lld bytes (%.1f%%) in %.2f s (verifying %.2f s)\n",
              (long long)files, (long long)bytesIn, qPrintable(archive), (long long)archiveBytes,
              bytesIn > 0 ? 100.0 * double(archiveBytes) / double(bytesIn) : 0.0, seconds, verifySeconds);
  return kExitSuccess;
}

// A release as given on the command line: a folder (walked), or a manifest (read).
struct TGivenRelease {
  TRelease Release;
  WideString Folder;  // empty for a manifest
};

TGivenRelease LoadRelease(const QString& given, const TFolderWalker::TSkip& skip = {},
                          const QString& signedBy = QString()) {
  TGivenRelease r;
  const WideString path = ComponentPath(given);
  platform::FileStatus status;
  if (int err = platform::StatPath(path, status))
    throw TReleaseError("cannot read " + given.toStdString() + ": " + platform::ErrorText(err));
  if (status.Kind == platform::EntryKind::Directory) {
    if (!signedBy.isEmpty()) throw TReleaseError("--since-key needs a signed manifest, not a folder");
    r.Folder = path;
    r.Release = WalkRelease(path, skip, gFollowOutsideLinks);
    return r;
  }
  const std::string text = ReadManifestFile(path);
  if (!signedBy.isEmpty()) {
    try {  // the bytes parsed are the bytes whose signature was checked
      CheckManifestSignature(text, given.toStdString(), signedBy.toStdString());
    } catch (const TSigningError& e) {
      throw TReleaseError(e.what());
    }
  }
  r.Release = ParseManifest(text);
  return r;
}

std::string JsonList(const std::vector<WideString>& paths) {
  std::string out = "[";
  for (size_t i = 0; i < paths.size(); ++i) out += (i ? ", " : "") + json::Quote(paths[i]);
  return out + "]";
}

std::string DiffJson(const TReleaseDiff& diff) {
  return "{\"added\": " + JsonList(diff.Added) + ",\n \"changed\": " + JsonList(diff.Changed) +
         ",\n \"added_folders\": " + JsonList(diff.AddedFolders) +
         ",\n \"removed\": " + JsonList(diff.Removed) +
         ",\n \"removed_folders\": " + JsonList(diff.RemovedFolders) + "}\n";
}

int ManifestCommand(const QString& folder, const QString& output) {
  try {
    TRelease release = WalkRelease(ComponentPath(folder), {}, gFollowOutsideLinks);
    HashRelease(ComponentPath(folder), release);
    const std::string text = ManifestText(release);
    if (output.isEmpty()) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      return kExitSuccess;
    }
    // Published as the archive is: complete, flushed, never through a link under its name.
    const TPublishFailure failure = PublishFileBytes(ComponentPath(output), text);
    if (failure.Code != 0) {
      std::string why = std::string(kMessages[failure.Code]) + ": " + ShownPath(failure.Name).toStdString();
      if (failure.Error != 0) why += ": " + std::string(std::strerror(failure.Error));
      throw TReleaseError(why);
    }
    return kExitSuccess;
  } catch (const TReleaseError& e) {
    PrintError(QString::fromStdString(e.what()));
    return kExitFailure;
  }
}

// The difference between a previous release and a folder; the archive (and its temporaries)
// is never part of the folder's release.
bool ComputeDiff(const QString& previousText, const QString& folder, const QString& archive,
                 TReleaseDiff& diff, const QString& previousKey = QString()) {
  try {
    platform::FileStatus target;
    const bool haveTarget =
        !archive.isEmpty() && platform::StatPath(PathPartOf(ComponentPath(archive)), target) == 0;
    const WideString base = NamePartOf(ComponentPath(archive));
    auto skip = [&](uint64_t device, uint64_t inode, const WideString& name) {
      return haveTarget && device == target.Device && inode == target.Inode && IsOutputFileName(name, base);
    };
    TGivenRelease previous = LoadRelease(previousText, {}, previousKey);
    TRelease current = WalkRelease(ComponentPath(folder), skip, gFollowOutsideLinks);
    diff = DiffReleases(previous.Release, previous.Folder, current, ComponentPath(folder));
    return true;
  } catch (const TReleaseError& e) {
    PrintError(QString::fromStdString(e.what()));
    return false;
  }
}

int DiffCommand(const QString& previous, const QString& folder, bool json) {
  TReleaseDiff diff;
  if (!ComputeDiff(previous, folder, QString(), diff)) return kExitFailure;
  if (json) {
    const std::string text = DiffJson(diff);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitSuccess;
  }
  auto print = [](const char* mark, const std::vector<WideString>& paths, const char* suffix) {
    for (const WideString& p : paths)
      std::printf("%s %s%s\n", mark, ShownPath(p).toUtf8().constData(), suffix);
  };
  print("A", diff.Added, "");
  print("M", diff.Changed, "");
  print("A", diff.AddedFolders, "/");
  print("D", diff.Removed, "");
  print("D", diff.RemovedFolders, "/");
  return kExitSuccess;
}

int PackSinceCommand(TSevenZip& zip, const QString& previous, const QString& folder, const QString& archive,
                     int32_t volumeSize, bool quiet, bool json, bool failOnRemoved,
                     const QString& previousKey) {
  TReleaseDiff diff;
  if (!ComputeDiff(previous, folder, archive, diff, previousKey)) return kExitFailure;
  for (const WideString& p : diff.Removed)
    PrintError(
        "warning: removed since the previous release, which a launcher that only extracts cannot "
        "remove: " +
        ShownPath(p));
  for (const WideString& p : diff.RemovedFolders)
    PrintError("warning: folder removed since the previous release: " + ShownPath(p));
  if (failOnRemoved && !(diff.Removed.empty() && diff.RemovedFolders.empty())) {
    PrintError(
        QStringLiteral("files were removed since the previous release (--fail-on-removed); nothing written"));
    return kExitFailure;
  }
  if (diff.Empty()) {
    PrintError(QStringLiteral("nothing changed since the previous release; no archive written"));
    if (json) std::fputs(DiffJson(diff).c_str(), stdout);
    return kExitUnchanged;
  }
  std::vector<WideString> items = diff.AddedFolders;
  items.insert(items.end(), diff.Added.begin(), diff.Added.end());
  items.insert(items.end(), diff.Changed.begin(), diff.Changed.end());
  int status = PackCommand(zip, folder, archive, volumeSize, quiet, &items, !json);
  if (status == kExitSuccess && json) std::fputs(DiffJson(diff).c_str(), stdout);
  return status;
}

// Which signing options go with which command; kExitSuccess when they fit.
int SigningOptionsUsage(const QCommandLineParser& parser, const QString& command, bool packSince) {
  auto set = [&](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
  const bool keygen = command == QStringLiteral("keygen"), verify = command == QStringLiteral("verify");
  if ((keygen || verify) && !set("public-key")) return UsageError(command + " needs -p PUBLIC");
  if (keygen && !set("secret-key")) return UsageError("keygen needs -s SECRET");
  if (set("public-key") && !keygen && !verify)
    return UsageError("-p/--public-key goes with keygen and verify");
  if (set("secret-key") && !keygen) return UsageError("-s/--secret-key goes with keygen");
  if (set("no-password") && !keygen) return UsageError("--no-password goes with keygen");
  if (set("no-password") && set("password-file"))
    return UsageError("--no-password or --password-file, not both");
  if (set("test") && !verify) return UsageError("--test goes with verify");
  if (set("sign") && command != QStringLiteral("manifest") && command != QStringLiteral("pack"))
    return UsageError("--sign goes with pack and manifest");
  if (set("sign") && command == QStringLiteral("manifest") && !set("output"))
    return UsageError("manifest --sign needs -o FILE");
  if (set("password-file") && !keygen && !set("sign"))
    return UsageError("--password-file goes with keygen and --sign");
  if (set("since-key") && !packSince) return UsageError("--since-key goes with pack --since");
  return kExitSuccess;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("patchpacker"));
  QCoreApplication::setApplicationVersion(QStringLiteral(PATCHPACKER_VERSION));

  QCommandLineParser parser;
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("usage"));
  const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("version"));
  const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                 QStringLiteral("no progress"));
  const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("JSON listing"));
  const QCommandLineOption volumeSize(QStringLiteral("volume-size"), QStringLiteral("volume size"),
                                      QStringLiteral("BYTES"));
  const QCommandLineOption since(QStringLiteral("since"), QStringLiteral("previous release"),
                                 QStringLiteral("PREVIOUS"));
  const QCommandLineOption failOnRemoved(QStringLiteral("fail-on-removed"),
                                         QStringLiteral("fail on removed"));
  const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                  QStringLiteral("manifest file"), QStringLiteral("FILE"));
  const QCommandLineOption sign(QStringLiteral("sign"), QStringLiteral("secret key"),
                                QStringLiteral("SECRET"));
  const QCommandLineOption sinceKey(QStringLiteral("since-key"), QStringLiteral("public key"),
                                    QStringLiteral("PUBLIC"));
  const QCommandLineOption publicKey({QStringLiteral("p"), QStringLiteral("public-key")},
                                     QStringLiteral("public key"), QStringLiteral("FILE"));
  const QCommandLineOption secretKey({QStringLiteral("s"), QStringLiteral("secret-key")},
                                     QStringLiteral("secret key"), QStringLiteral("FILE"));
  const QCommandLineOption noPassword(QStringLiteral("no-password"), QStringLiteral("no password"));
  const QCommandLineOption passwordFile(QStringLiteral("password-file"), QStringLiteral("password file"),
                                        QStringLiteral("FILE"));
  const QCommandLineOption testItems(QStringLiteral("test"), QStringLiteral("decode every item"));
  const QCommandLineOption followOutsideLinks(QStringLiteral("follow-outside-links"),
                                              QStringLiteral("follow links that leave the folder"));
  parser.addOptions({help, version, quiet, json, volumeSize, since, failOnRemoved, output, sign, sinceKey,
                     publicKey, secretKey, noPassword, passwordFile, testItems, followOutsideLinks});
  if (!parser.parse(application.arguments())) return UsageError(parser.errorText());
  if (parser.isSet(help)) {
    std::fputs(kUsage, stdout);
    return kExitSuccess;
  }
  if (parser.isSet(version)) {
    std::printf("patchpacker %s\n", PATCHPACKER_VERSION);
    return kExitSuccess;
  }

  const QStringList args = parser.positionalArguments();
  const QString command = args.value(0);
  struct Shape {
    const char* name;
    qsizetype arguments;
  };
  const Shape shapes[] = {{"pack", 3}, {"list", 2},   {"test", 2},  {"manifest", 2},
                          {"diff", 3}, {"keygen", 1}, {"verify", 2}};
  const Shape* shape = nullptr;
  for (const Shape& s : shapes)
    if (command == QLatin1String(s.name)) shape = &s;
  if (shape == nullptr)
    return UsageError(command.isEmpty() ? QStringLiteral("no command") : "unknown command " + command);
  if (args.size() != shape->arguments)
    return UsageError(command +
                      (args.size() < shape->arguments ? ": missing argument" : ": too many arguments"));
  // An empty path would mean the current folder, or "/" once a name is put after it.
  for (qsizetype i = 1; i < args.size(); ++i)
    if (args[i].isEmpty()) return UsageError(command + ": an empty path is not a file or folder");
  const bool packSince = command == QStringLiteral("pack") && parser.isSet(since);
  gFollowOutsideLinks = parser.isSet(followOutsideLinks);
  if (gFollowOutsideLinks && command != QStringLiteral("pack") && command != QStringLiteral("manifest") &&
      command != QStringLiteral("diff"))
    return UsageError("--follow-outside-links goes with pack, manifest and diff");
  if (parser.isSet(json) && command != QStringLiteral("list") && command != QStringLiteral("diff") &&
      !packSince)
    return UsageError("--json goes with list, diff and pack --since");
  if (parser.isSet(since) && command != QStringLiteral("pack")) return UsageError("--since goes with pack");
  if (parser.isSet(failOnRemoved) && !packSince)
    return UsageError("--fail-on-removed goes with pack --since");
  if (parser.isSet(output) && command != QStringLiteral("manifest"))
    return UsageError("--output goes with manifest");
  const int signingUsage = SigningOptionsUsage(parser, command, packSince);
  if (signingUsage != kExitSuccess) return signingUsage;
  const TPasswordSource password{parser.isSet(passwordFile) ? TPasswordSource::File
                                 : parser.isSet(noPassword) ? TPasswordSource::None
                                                            : TPasswordSource::Terminal,
                                 parser.value(passwordFile).toStdString()};
  if (command == QStringLiteral("keygen"))
    return KeygenCommand(parser.value(publicKey).toStdString(), parser.value(secretKey).toStdString(),
                         password);
  if (command == QStringLiteral("manifest")) {
    if (!parser.isSet(sign)) return ManifestCommand(args[1], parser.value(output));
    try {
      const TSecretKey key = LoadSecretKey(parser.value(sign).toStdString(), password);  // before any writing
      const int status = ManifestCommand(args[1], parser.value(output));
      if (status == kExitSuccess) SignManifest(parser.value(output).toStdString(), key);
      return status;
    } catch (const TSigningError& e) {
      PrintError(QString::fromStdString(e.what()));
      return kExitFailure;
    }
  }
  if (command == QStringLiteral("diff")) return DiffCommand(args[1], args[2], parser.isSet(json));
  if (command == QStringLiteral("verify")) {  // the signature first; the component only for --test
    const int status = VerifyCommand(args[1].toStdString(), parser.value(publicKey).toStdString());
    if (status != kExitSuccess || !parser.isSet(testItems)) return status;
  }
  int32_t volumes = 0;
  if (parser.isSet(volumeSize)) {
    if (command != QStringLiteral("pack")) return UsageError("--volume-size goes with pack");
    bool ok = false;
    qlonglong n = parser.value(volumeSize).toLongLong(&ok);
    if (!ok || n < 1 || n > INT32_MAX)
      return UsageError("--volume-size takes a number of bytes from 1 to " + QString::number(INT32_MAX));
    volumes = int32_t(n);
  }

  std::unique_ptr<TSevenZip> zip;
  try {
    zip = MakeComponent();
  } catch (const std::exception& e) {
    PrintError(QString::fromUtf8(e.what()));
    return kExitFailure;
  }
  zip->FollowOutsideLinks = gFollowOutsideLinks;
  if (command == QStringLiteral("list")) return ListCommand(*zip, args[1], parser.isSet(json));
  if (command == QStringLiteral("test")) return TestCommand(*zip, args[1], parser.isSet(quiet));
  if (command == QStringLiteral("verify"))
    return TestCommand(*zip, QString::fromStdString(FirstVolume(args[1].toStdString())), parser.isSet(quiet));
  std::optional<TArchiveSigning> signing;  // the password is asked before anything is packed
  if (parser.isSet(sign)) {
    try {
      signing.emplace(LoadSecretKey(parser.value(sign).toStdString(), password));
    } catch (const TSigningError& e) {
      PrintError(QString::fromStdString(e.what()));
      return kExitFailure;
    }
    signing->Attach(*zip);
  }
  const int status =
      packSince ? PackSinceCommand(*zip, parser.value(since), args[1], args[2], volumes, parser.isSet(quiet),
                                   parser.isSet(json), parser.isSet(failOnRemoved), parser.value(sinceKey))
                : PackCommand(*zip, args[1], args[2], volumes, parser.isSet(quiet));
  if (signing && status == kExitSuccess && !parser.isSet(json))
    std::printf("signed %d volume(s) with key id %s in %.2f s: <volume>.minisig\n", signing->Signed(),
                signing->KeyId().c_str(), signing->Seconds());
  return status;
}
