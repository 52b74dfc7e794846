#include "PackCommand.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "ArchiveSigning.h"
#include "CommandSupport.h"
#include "ConsoleProgress.h"
#include "DiffCommand.h"
#include "FailureTexts.h"
#include "ListCommand.h"
#include "OperatorTexts.h"
#include "ProcessConsole.h"
#include "PublicPaths.h"
#include "SevenZip.h"
#include "SigningError.h"

namespace {

using Clock = std::chrono::steady_clock;

// Names what zip packs: the whole folder, or only the given items of it (paths relative to it).
void SetUpFileLists(TSevenZip& zip, const WideString& source, const std::vector<WideString>* items) {
  zip.AddRootDir = source;
  zip.FileList.Clear();
  if (items == nullptr) {
    zip.FileList.Add(source + u"\\*.*");
    return;
  }
  // Named exactly: a "*" or "?" in a name is part of it, and a file gone since it was compared
  // fails the job.
  zip.ExactFileList.Clear();
  for (const WideString& item : *items) zip.ExactFileList.Add(source + u"\\" + item);
}

// What a pack reports while it runs: the progress line, and what a failure message names.
struct TPackWatch {
  TJobOutcome Outcome;
  TConsoleProgress Progress;
  QString Current;
  bool Verifying = false;
  Clock::time_point VerifyStart{};  // verification starts at most one report interval before this

  TPackWatch(TSevenZip& zip, const WideString& source, bool showProgress) : Progress(showProgress) {
    Outcome.SourceFolder = source;
    // Paths relative to the folder, as verification shows them.
    const QString folderPrefix = ShownPath(source) + u'/';
    zip.OnMessage = [this](TObject*, int, const std::string&, const WideString& name) {
      Outcome.MessageName = name;
    };
    zip.OnPreProgress = [this](TObject*, int64_t total) { Progress.SetTotal(total); };
    zip.OnAddfile = [this, folderPrefix](TObject*, const WideString& name, int64_t) {
      Outcome.LastAddedFile = name;
      Current = ShownPath(name);
      if (Current.startsWith(folderPrefix)) Current.remove(0, folderPrefix.size());
    };
    zip.OnProgress = [this](TObject*, const WideString&, int64_t done, int64_t) {
      Progress.Update(Current, done, 0);
    };
    zip.OnTestProgress = [this](TObject*, const WideString& item, int64_t done, int64_t total) {
      if (!Verifying) Verifying = true, Progress.Restart(), VerifyStart = Clock::now();
      Progress.Update(QStringLiteral("verifying ") + ShownPath(item), done, total);
    };
  }
};

// "packed N files, B bytes into ARCHIVE: A bytes (R%) in S s (verifying V s)", from the archive
// just published; "...; K items by 7-Zip's own test only)" when verification left items to the
// library (a method the second decoder lacks, or volumes).
void PrintSummary(TSevenZip& zip, const QString& archive, double seconds, double verifySeconds, FILE* out) {
  int64_t files = 0, bytesIn = 0, archiveBytes = 0;
  const int32_t byLibraryCount = zip.ItemsTestedByLibrary;  // of the Add, before anything else runs
  for (const WideString& name : zip.VolumeNames) {
    TPathFacts facts;
    if (QueryPath(name, facts) == 0) archiveBytes += facts.Size;
  }
  // The set just published, read from its first volume (never a stale file under the plain name).
  if (!zip.VolumeNames.empty()) zip.SZFileName = zip.VolumeNames.front();
  std::vector<TListedItem> listed;
  ListItems(zip, listed);
  for (const TListedItem& item : listed)
    if (item.Crc || item.Size == 0) ++files, bytesIn += item.Size;  // folders with attributes have no CRC
  const QString byLibrary = byLibraryCount > 0 ? QStringLiteral("; %1 item%2 by 7-Zip's own test only")
                                                     .arg(byLibraryCount)
                                                     .arg(byLibraryCount == 1 ? "" : "s")
                                               : QString();
  std::fprintf(out,
               "packed %lld files, %lld bytes into %s: %lld bytes (%.1f%%) in %.2f s (verifying %.2f s%s)\n",
               (long long)files, (long long)bytesIn, qPrintable(archive), (long long)archiveBytes,
               bytesIn > 0 ? 100.0 * double(archiveBytes) / double(bytesIn) : 0.0, seconds, verifySeconds,
               qPrintable(byLibrary));
}

// Packs, verifies and publishes; items as for SetUpFileLists.
int PackItems(TSevenZip& zip, const TPackOptions& o, const std::vector<WideString>* items, bool summary) {
  const WideString source = ComponentPath(o.Folder);
  zip.SZFileName = ComponentPath(o.Archive);
  zip.SetVolumeSize(o.VolumeSize);
  SetUpFileLists(zip, source, items);
  TPackWatch watch(zip, source, !o.Quiet && StandardErrorIsTerminal());

  const auto start = Clock::now();
  TInterruptGuard guard(zip);
  if (int signal = TInterruptGuard::Received()) return 128 + signal;
  try {
    watch.Outcome.Result = zip.Add();
  } catch (const std::exception&) {
    watch.Outcome.Raised = true;
  }
  watch.Progress.Clear();
  const auto end = Clock::now();
  if (watch.Outcome.Raised || watch.Outcome.Result != 0) {
    if (int signal = TInterruptGuard::Received()) {
      PrintError(QStringLiteral("cancelled; nothing was published"));
      return 128 + signal;
    }
    PrintError(PackFailureText(zip, watch.Outcome, o.ShownArchive.isEmpty() ? o.Archive : o.ShownArchive));
    return kExitFailure;
  }
  if (summary)
    PrintSummary(zip, o.ShownArchive.isEmpty() ? o.Archive : o.ShownArchive,
                 std::chrono::duration<double>(end - start).count(),
                 watch.Verifying ? std::chrono::duration<double>(end - watch.VerifyStart).count() : 0,
                 o.ShownArchive.isEmpty() ? stdout : stderr);
  return kExitSuccess;
}

// Removed files cannot be removed by a launcher that only extracts: warned of, or a failure.
bool AcceptRemovals(const TReleaseDiff& diff, bool failOnRemoved) {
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
    return false;
  }
  return true;
}

int PackSince(TSevenZip& zip, const TPackOptions& o) {
  TReleaseDiff diff;
  if (!ComputeDiff(o.Since, o.Folder, o.Archive, {o.FollowOutsideLinks, o.SinceKey}, diff))
    return kExitFailure;
  if (!AcceptRemovals(diff, o.FailOnRemoved)) return kExitFailure;
  if (diff.Empty()) {
    PrintError(QStringLiteral("nothing changed since the previous release; no archive written"));
    if (o.Json) std::fputs(DiffJson(diff).c_str(), stdout);
    return kExitUnchanged;
  }
  std::vector<WideString> items = diff.AddedFolders;
  items.insert(items.end(), diff.Added.begin(), diff.Added.end());
  items.insert(items.end(), diff.Changed.begin(), diff.Changed.end());
  const int status = PackItems(zip, o, &items, !o.Json);
  if (status == kExitSuccess && o.Json) std::fputs(DiffJson(diff).c_str(), stdout);
  return status;
}

// Copies the published archive to standard output; false after reporting.
bool CopyToStandardOutput(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    PrintError("cannot read the packed archive: " + file.errorString());
    return false;
  }
  char buffer[1 << 16];
  for (qint64 got; (got = file.read(buffer, sizeof buffer)) > 0;)
    if (std::fwrite(buffer, 1, size_t(got), stdout) != size_t(got)) return true;  // reported at the end
  return true;
}

// pack ... -: packed and verified under a private temporary folder, then written to standard output.
int PackToStandardOutput(TSevenZip& zip, const TPackOptions& o) {
  QTemporaryDir folder;
  if (!folder.isValid()) {
    PrintError("cannot create a temporary folder: " + folder.errorString());
    return kExitFailure;
  }
  TPackOptions toFile = o;
  toFile.Archive = folder.filePath(QStringLiteral("standard-output.z"));
  toFile.ShownArchive = QStringLiteral("standard output");
  const int status = PackCommand(zip, toFile);
  if (status != kExitSuccess) return status;
  return CopyToStandardOutput(toFile.Archive) ? kExitSuccess : kExitFailure;
}

}  // namespace

int PackCommand(TSevenZip& zip, const TPackOptions& o) {
  if (o.Archive == QStringLiteral("-")) return PackToStandardOutput(zip, o);
  zip.FollowOutsideLinks = o.FollowOutsideLinks;
  std::optional<TArchiveSigning> signing;  // the password is asked before anything is packed
  if (!o.SignKey.isEmpty()) {
    try {
      signing.emplace(LoadSecretKey(o.SignKey.toStdString(), o.Password));
    } catch (const TSigningError& e) {
      PrintError(QString::fromStdString(e.what()));
      return kExitFailure;
    }
    signing->Attach(zip);
  }
  const int status = o.PackSince ? PackSince(zip, o) : PackItems(zip, o, nullptr, true);
  if (signing && status == kExitSuccess && !o.Json)
    std::printf("signed %d volume(s) with key id %s in %.2f s: <volume>.minisig\n", signing->Signed(),
                signing->KeyId().c_str(), signing->Seconds());
  return status;
}
