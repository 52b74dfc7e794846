#include "PackCommand.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "ArchiveSigning.h"
#include "CommandSupport.h"
#include "ConsoleProgress.h"
#include "DiffCommand.h"
#include "DisplayPath.h"
#include "FailureTexts.h"
#include "FileSystem.h"
#include "JobProgress.h"
#include "Json.h"
#include "ListCommand.h"
#include "OperatorTexts.h"
#include "PackingJobSetup.h"
#include "ProcessConsole.h"
#include "PublicPaths.h"
#include "SevenZip.h"
#include "SigningError.h"
#include "StandardText.h"
#include "TemporaryFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a pack reports while it runs: the progress line, and what a failure message names.
struct TPackWatch {
  TJobOutcome Outcome;
  TConsoleProgress Progress;
  TJobProgress Job;     // packing and verifying as one count
  std::string Current;  // the file being packed, relative to the folder
  bool Verifying = false;
  Clock::time_point VerifyStart{};  // verification starts at most one report interval before this

  TPackWatch(TSevenZip& zip, const WideString& source, bool showProgress) : Progress(showProgress) {
    Outcome.SourceFolder = source;
    // Paths relative to the folder, as verification shows them.
    const std::string folderPrefix = ShownPath(source) + kShownSeparator;
    zip.OnMessage = [this](TObject*, int, const std::string&, const WideString& name) {
      Outcome.MessageName = name;
    };
    zip.OnPreProgress = [this](TObject*, int64_t total) {
      Job.Start(total);
      Progress.SetTotal(Job.Total());
    };
    zip.OnAddfile = [this, folderPrefix](TObject*, const WideString& name, int64_t) {
      Outcome.LastAddedFile = name;
      Current = ShownPath(name);
      if (Current.compare(0, folderPrefix.size(), folderPrefix) == 0) Current.erase(0, folderPrefix.size());
    };
    zip.OnProgress = [this](TObject*, const WideString&, int64_t done, int64_t) {
      Job.Packed(done);
      Progress.Update(Current, Job.Done(), 0);
    };
    // Verifying goes on from where packing ended: the line's percentage and time left are the job's.
    zip.OnTestProgress = [this](TObject*, const WideString& item, int64_t done, int64_t total) {
      if (!Verifying) Verifying = true, VerifyStart = Clock::now();
      Job.Verified(done, total);
      Progress.Update("verifying " + ShownPath(item), Job.Done(), 0);
    };
  }
};

// What a published pack holds, read from the archive just published.
struct TPackSummary {
  std::string Archive;  // as shown
  TWideStringArray Volumes;
  int64_t Files = 0, Bytes = 0, ArchiveBytes = 0;
  double Seconds = 0, VerifySeconds = 0;
  double KeySeconds = 0;  // of Seconds, deriving the signing key from its password
  std::string Previous;   // the archive whose items were reused, as given; empty without --reuse
  TReuseFigures Reuse;
  // Items verification left to 7-Zip's own test (a method the second decoder lacks, or volumes).
  int32_t ByLibrary = 0;
};

TPackSummary ReadSummary(TSevenZip& zip, const std::string& archive, double seconds, double verifySeconds) {
  TPackSummary summary{archive, zip.VolumeNames,         0, 0, 0, seconds, verifySeconds, 0, std::string(),
                       {},      zip.ItemsTestedByLibrary};
  for (const WideString& name : zip.VolumeNames) {
    TPathFacts facts;
    if (QueryPath(name, facts) == 0) summary.ArchiveBytes += facts.Size;
  }
  // The set just published, read from its first volume (never a stale file under the plain name).
  if (!zip.VolumeNames.empty()) zip.SZFileName = zip.VolumeNames.front();
  std::vector<TListedItem> listed;
  ListItems(zip, listed);
  for (const TListedItem& item : listed)
    if (item.Crc || item.Size == 0) ++summary.Files, summary.Bytes += item.Size;  // folders have no CRC
  return summary;
}

// "packed N files, B bytes into ARCHIVE: A bytes (R%) in S s (verifying V s)", with "deriving the
// key D s, " before "verifying" when a signing key was derived from its password, and "; K items by
// 7-Zip's own test only" inside the parentheses when verification left items to the library.
void PrintSummary(const TPackSummary& s, void (*print)(std::string_view)) {
  std::string byLibrary;
  if (s.ByLibrary > 0)
    byLibrary = "; " + std::to_string(s.ByLibrary) + " item" + (s.ByLibrary == 1 ? "" : "s") +
                " by 7-Zip's own test only";
  char figures[200];
  char key[64] = "";
  if (s.KeySeconds > 0) std::snprintf(key, sizeof key, "deriving the key %.2f s, ", s.KeySeconds);
  std::snprintf(
      figures, sizeof figures, "%lld bytes (%.1f%%) in %.2f s (%sverifying %.2f s", (long long)s.ArchiveBytes,
      s.Bytes > 0 ? 100.0 * double(s.ArchiveBytes) / double(s.Bytes) : 0.0, s.Seconds, key, s.VerifySeconds);
  print("packed " + std::to_string(s.Files) + " files, " + std::to_string(s.Bytes) + " bytes into " +
        ShownGivenPath(s.Archive) + ": " + figures + byLibrary + ")\n");
  // "reused N files, B bytes of PREVIOUS; compressed M files, C bytes; proven by its digests D,
  // by decoding E".
  if (!s.Previous.empty())
    print("reused " + std::to_string(s.Reuse.ReusedFiles) + " files, " + std::to_string(s.Reuse.ReusedBytes) +
          " bytes of " + s.Previous + "; compressed " + std::to_string(s.Reuse.CompressedFiles) + " files, " +
          std::to_string(s.Reuse.CompressedBytes) + " bytes; proven by its digests " +
          std::to_string(s.Reuse.ProvenByDigests) + ", by decoding " +
          std::to_string(s.Reuse.ReusedFiles - s.Reuse.ProvenByDigests) + "\n");
  if (!s.Previous.empty() && s.Reuse.NotReusableFiles > 0)
    print("compressed anew " + std::to_string(s.Reuse.NotReusableFiles) +
          " files whose previous items are not as this tool writes them\n");
}

// ",\n "reused": {...}" when items of a previous archive were reused, else empty.
std::string ReuseJson(const TPackSummary& s) {
  if (s.Previous.empty()) return std::string();
  return ",\n \"reused\": {\"previous\": " + json::QuoteFilePath(ComponentPath(s.Previous)) +
         ", \"files\": " + std::to_string(s.Reuse.ReusedFiles) +
         ", \"bytes\": " + std::to_string(s.Reuse.ReusedBytes) +
         ", \"compressed_files\": " + std::to_string(s.Reuse.CompressedFiles) +
         ", \"compressed_bytes\": " + std::to_string(s.Reuse.CompressedBytes) +
         ", \"proven_by_digests\": " + std::to_string(s.Reuse.ProvenByDigests) +
         ", \"not_reusable\": " + std::to_string(s.Reuse.NotReusableFiles) + "}";
}

// The summary as one JSON object; more holds further members ("name": value, ...) or is empty.
std::string SummaryJson(const TPackSummary& s, const std::string& more) {
  std::string volumes;
  for (const WideString& v : s.Volumes) volumes += (volumes.empty() ? "" : ", ") + json::QuoteFilePath(v);
  char times[96];
  std::snprintf(times, sizeof times, "\"seconds\": %.3f, \"verify_seconds\": %.3f", s.Seconds,
                s.VerifySeconds);
  return "{\"format\": \"patchpacker-pack\", \"version\": 1, \"archive\": " +
         json::QuoteFilePath(ComponentPath(s.Archive)) + ",\n \"volumes\": [" + volumes +
         "],\n \"files\": " + std::to_string(s.Files) + ", \"bytes\": " + std::to_string(s.Bytes) +
         ", \"archive_bytes\": " + std::to_string(s.ArchiveBytes) + ", " + times +
         ", \"tested_by_library\": " + std::to_string(s.ByLibrary) + ReuseJson(s) +
         (more.empty() ? "" : ",\n " + more) + "}\n";
}

// Packs, verifies and publishes the folder, or only the given items of it (TPackingJobSpec::Items). The
// summary of what was published.
int PackItems(TSevenZip& zip, const TPackOptions& o, const std::vector<WideString>* items,
              TPackSummary& summary) {
  const WideString source = ComponentPath(o.Folder);
  SetUpPackingJob(zip, {source, ComponentPath(o.Archive), o.VolumeSize,
                        o.Reuse.empty() ? WideString() : ComponentPath(o.Reuse), items});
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
  // An archive written into the folder it packs never packs its own files: said, not done silently.
  if (!zip.OutputsLeftOut.empty()) {
    std::string names;
    for (const WideString& name : zip.OutputsLeftOut) names += (names.empty() ? "" : ", ") + ShownPath(name);
    PrintError(
        "note: the archive is written into a folder it packs; left out of it as the archive's own "
        "files (its earlier volumes, companions and leftovers, which the publish replaces or removes "
        "when they are this user's): " +
        names);
  }
  if (watch.Outcome.Raised || watch.Outcome.Result != 0) {
    if (int signal = TInterruptGuard::Received()) {
      PrintError("cancelled; nothing was published");
      return 128 + signal;
    }
    PrintError(PackFailureText(zip, watch.Outcome, o.ShownArchive.empty() ? o.Archive : o.ShownArchive));
    return kExitFailure;
  }
  summary = ReadSummary(zip, o.ShownArchive.empty() ? o.Archive : o.ShownArchive,
                        std::chrono::duration<double>(end - start).count(),
                        watch.Verifying ? std::chrono::duration<double>(end - watch.VerifyStart).count() : 0);
  if (!o.Reuse.empty()) summary.Previous = o.Reuse, summary.Reuse = zip.ReuseFigures;
  return kExitSuccess;
}

// Seconds with three decimals, as the summary's other times.
std::string KeySecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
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
    PrintError("files were removed since the previous release (--fail-on-removed); nothing written");
    return false;
  }
  return true;
}

// Packs what changed since the previous release; its difference as JSON members in diffMembers.
int PackSince(TSevenZip& zip, const TPackOptions& o, TPackSummary& summary, std::string& diffMembers) {
  TReleaseDiff diff;
  if (!ComputeDiff(o.Since, o.Folder, o.Archive, {o.FollowOutsideLinks, o.SinceKey}, diff))
    return kExitFailure;
  if (!AcceptRemovals(diff, o.FailOnRemoved)) return kExitFailure;
  if (diff.Empty()) {
    PrintError("nothing changed since the previous release; no archive written");
    if (o.Json) standard_text::Output(DiffJson(diff));
    return kExitUnchanged;
  }
  std::vector<WideString> items = diff.AddedFolders;
  items.insert(items.end(), diff.Added.begin(), diff.Added.end());
  items.insert(items.end(), diff.Changed.begin(), diff.Changed.end());
  diffMembers = DiffJsonMembers(diff);
  return PackItems(zip, o, &items, summary);
}

// Copies the published archive to standard output; false after reporting.
bool CopyToStandardOutput(const WideString& path) {
  platform::UniqueFd file;
  if (int err = platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting,
                                   platform::Sharing::ShareRead, file)) {
    PrintError("cannot read the packed archive: " + platform::ErrorText(err));
    return false;
  }
  std::string buffer(size_t(1) << 16, '\0');
  for (int64_t offset = 0;;) {
    size_t got = 0;
    if (int err = platform::ReadAt(file.Get(), buffer.data(), buffer.size(), offset, got)) {
      PrintError("cannot read the packed archive: " + platform::ErrorText(err));
      return false;
    }
    if (got == 0) return true;
    standard_text::OutputBytes(std::string_view(buffer.data(), got));
    if (standard_text::FlushOutput() != 0) return true;  // a failed write is reported at the end
    offset += int64_t(got);
  }
}

// pack ... -: packed and verified under a private temporary folder, then written to standard output.
int PackToStandardOutput(TSevenZip& zip, const TPackOptions& o) {
  platform::TemporaryFolder folder;
  if (folder.Error() != 0) {
    PrintError("cannot create a temporary folder: " + platform::ErrorText(folder.Error()));
    return kExitFailure;
  }
  TPackOptions toFile = o;
  toFile.Archive = TSevenZip::PathToSystem(folder.Path()) + "/standard-output.z";
  toFile.ShownArchive = "standard output";
  const int status = PackCommand(zip, toFile);
  if (status != kExitSuccess) return status;
  return CopyToStandardOutput(ComponentPath(toFile.Archive)) ? kExitSuccess : kExitFailure;
}

}  // namespace

int PackCommand(TSevenZip& zip, const TPackOptions& o) {
  if (o.Archive == "-") return PackToStandardOutput(zip, o);
  zip.FollowOutsideLinks = o.FollowOutsideLinks;
  std::optional<TArchiveSigning> signing;  // the password is asked before anything is packed
  double keySeconds = 0;                   // deriving the key from its password: part of the pack's time
  if (!o.SignKey.empty()) {
    try {
      signing.emplace(LoadSigningKey(o.SignKey, o.Password, o.Quiet, keySeconds));
    } catch (const TSigningError& e) {
      PrintError(e.what());
      return kExitFailure;
    }
    signing->Attach(zip);
  }
  TPackSummary summary;
  std::string more;
  const int status = o.PackSince ? PackSince(zip, o, summary, more) : PackItems(zip, o, nullptr, summary);
  if (status != kExitSuccess) return status;
  summary.Seconds += keySeconds;
  summary.KeySeconds = keySeconds;
  if (o.Json) {
    if (signing)
      more += (more.empty() ? "" : ",\n ") + std::string("\"signed_volumes\": ") +
              std::to_string(signing->Signed()) + ", \"key_id\": " + json::Quote(signing->KeyId()) +
              ", \"key_seconds\": " + KeySecondsText(keySeconds);
    standard_text::Output(SummaryJson(summary, more));
    return status;
  }
  PrintSummary(summary, o.ShownArchive.empty() ? standard_text::Output : standard_text::Error);
  if (signing) {
    char line[160];
    std::snprintf(line, sizeof line, "signed %d volume(s) with key id %s in %.2f s: <volume>.minisig\n",
                  signing->Signed(), signing->KeyId().c_str(), signing->Seconds());
    standard_text::Output(line);
  }
  return status;
}
