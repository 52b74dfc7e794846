#include "PackCommand.h"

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
#include "OperatorTexts.h"
#include "PackJob.h"
#include "ProcessConsole.h"
#include "PublicPaths.h"
#include "SevenZip.h"
#include "SigningError.h"
#include "StandardText.h"
#include "TemporaryFolder.h"

namespace {

// The progress line of a pack while it runs.
struct TPackWatch {
  TConsoleProgress Progress;
  TJobProgress Job;     // packing and verifying as one count
  std::string Current;  // the file being packed, relative to the folder

  TPackWatch(TSevenZip& zip, const WideString& source, bool showProgress) : Progress(showProgress) {
    // Paths relative to the folder, as verification shows them.
    const std::string folderPrefix = ShownPath(source) + kShownSeparator;
    zip.OnPreProgress = [this](TObject*, int64_t total) {
      Job.Start(total);
      Progress.SetTotal(Job.Total());
    };
    zip.OnAddfile = [this, folderPrefix](TObject*, const WideString& name, int64_t) {
      Current = ShownPath(name);
      if (Current.compare(0, folderPrefix.size(), folderPrefix) == 0) Current.erase(0, folderPrefix.size());
    };
    zip.OnProgress = [this](TObject*, const WideString&, int64_t done, int64_t) {
      Job.Packed(done);
      Progress.Update(Current, Job.Done(), 0);
    };
    // Verifying goes on from where packing ended: the line's percentage and time left are the job's.
    zip.OnTestProgress = [this](TObject*, const WideString& item, int64_t done, int64_t total) {
      Job.Verified(done, total);
      Progress.Update("verifying " + ShownPath(item), Job.Done(), 0);
    };
  }
};

// How the summary names what the pack published and reused, and the time the key took.
struct TSummaryNames {
  std::string Archive;    // as shown
  std::string Previous;   // the archive whose items were reused, as given; empty without --reuse
  double KeySeconds = 0;  // deriving the signing key from its password: part of the pack's time
};

// "packed N files, B bytes into ARCHIVE: A bytes (R%) in S s (verifying V s)", with "deriving the
// key D s, " before "verifying" when a signing key was derived from its password, and "; K items by
// 7-Zip's own test only" inside the parentheses when verification left items to the library.
void PrintSummary(const TPackResult& s, const TSummaryNames& n, void (*print)(std::string_view)) {
  std::string byLibrary;
  if (s.TestedByLibrary > 0)
    byLibrary = "; " + std::to_string(s.TestedByLibrary) + " item" + (s.TestedByLibrary == 1 ? "" : "s") +
                " by 7-Zip's own test only";
  char figures[200];
  char key[64] = "";
  if (n.KeySeconds > 0) std::snprintf(key, sizeof key, "deriving the key %.2f s, ", n.KeySeconds);
  std::snprintf(figures, sizeof figures, "%lld bytes (%.1f%%) in %.2f s (%sverifying %.2f s",
                (long long)s.ArchiveBytes,
                s.Bytes > 0 ? 100.0 * double(s.ArchiveBytes) / double(s.Bytes) : 0.0,
                s.Seconds + n.KeySeconds, key, s.VerifySeconds);
  print("packed " + std::to_string(s.Files) + " files, " + std::to_string(s.Bytes) + " bytes into " +
        ShownGivenPath(n.Archive) + ": " + figures + byLibrary + ")\n");
  // "reused N files, B bytes of PREVIOUS; compressed M files, C bytes; proven by its digests D,
  // by decoding E".
  if (!n.Previous.empty())
    print("reused " + std::to_string(s.Reuse.ReusedFiles) + " files, " + std::to_string(s.Reuse.ReusedBytes) +
          " bytes of " + n.Previous + "; compressed " + std::to_string(s.Reuse.CompressedFiles) + " files, " +
          std::to_string(s.Reuse.CompressedBytes) + " bytes; proven by its digests " +
          std::to_string(s.Reuse.ProvenByDigests) + ", by decoding " +
          std::to_string(s.Reuse.ReusedFiles - s.Reuse.ProvenByDigests) + "\n");
  if (!n.Previous.empty() && s.Reuse.NotReusableFiles > 0)
    print("compressed anew " + std::to_string(s.Reuse.NotReusableFiles) +
          " files whose previous items are not as this tool writes them\n");
}

// ",\n "reused": {...}" when items of a previous archive were reused, else empty.
std::string ReuseJson(const TPackResult& s, const TSummaryNames& n) {
  if (n.Previous.empty()) return std::string();
  return ",\n \"reused\": {\"previous\": " + json::QuoteFilePath(ComponentPath(n.Previous)) +
         ", \"files\": " + std::to_string(s.Reuse.ReusedFiles) +
         ", \"bytes\": " + std::to_string(s.Reuse.ReusedBytes) +
         ", \"compressed_files\": " + std::to_string(s.Reuse.CompressedFiles) +
         ", \"compressed_bytes\": " + std::to_string(s.Reuse.CompressedBytes) +
         ", \"proven_by_digests\": " + std::to_string(s.Reuse.ProvenByDigests) +
         ", \"not_reusable\": " + std::to_string(s.Reuse.NotReusableFiles) + "}";
}

// The summary as one JSON object; more holds further members ("name": value, ...) or is empty.
std::string SummaryJson(const TPackResult& s, const TSummaryNames& n, const std::string& more) {
  std::string volumes;
  for (const WideString& v : s.Volumes) volumes += (volumes.empty() ? "" : ", ") + json::QuoteFilePath(v);
  char times[96];
  std::snprintf(times, sizeof times, "\"seconds\": %.3f, \"verify_seconds\": %.3f", s.Seconds + n.KeySeconds,
                s.VerifySeconds);
  return "{\"format\": \"patchpacker-pack\", \"version\": 1, \"archive\": " +
         json::QuoteFilePath(ComponentPath(n.Archive)) + ",\n \"volumes\": [" + volumes +
         "],\n \"files\": " + std::to_string(s.Files) + ", \"bytes\": " + std::to_string(s.Bytes) +
         ", \"archive_bytes\": " + std::to_string(s.ArchiveBytes) + ", " + times +
         ", \"tested_by_library\": " + std::to_string(s.TestedByLibrary) + ReuseJson(s, n) +
         (more.empty() ? "" : ",\n " + more) + "}\n";
}

// Packs, verifies and publishes the folder, or only what result.Diff names, into result.
int PackItems(TSevenZip& zip, TPackJob& job, const TPackOptions& o, const TPackRequest& request,
              TPackResult& result) {
  TPackWatch watch(zip, ComponentPath(o.Folder), !o.Quiet && StandardErrorIsTerminal());
  std::optional<TInterruptGuard> guard;
  bool stopped = false;  // a signal came before packing began
  job.Pack(request, result, [&] {
    guard.emplace(zip);
    stopped = TInterruptGuard::Received() != 0;
    return !stopped;
  });
  if (stopped) return 128 + TInterruptGuard::Received();
  watch.Progress.Clear();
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
  if (result.Failure.Failed()) {
    // A signal ends the program with its status; what became of the archive is the job's word: a
    // signal that came past the job's last point of stopping did not stop the publish.
    const int signal = TInterruptGuard::Received();
    if (signal != 0 && result.Failure.Stage == TPackStage::Cancelled) {
      PrintError("cancelled; nothing was published");
      return 128 + signal;
    }
    PrintError(PackFailureText(result.Failure, o.ShownArchive.empty() ? o.Archive : o.ShownArchive));
    return signal != 0 ? 128 + signal : kExitFailure;
  }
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

// Compares with the previous release when --since names one; its difference as JSON members in
// diffMembers. An exit status when the pack goes no further, else kExitSuccess.
int CompareWithRelease(TPackJob& job, const TPackOptions& o, const TPackRequest& request, TPackResult& result,
                       std::string& diffMembers) {
  const bool goOn = job.CompareWithRelease(request, result);
  if (result.Failure.Failed()) {
    PrintError(PackFailureText(result.Failure, o.Archive));
    return kExitFailure;
  }
  if (!result.Diff) return kExitSuccess;
  if (!AcceptRemovals(*result.Diff, o.FailOnRemoved)) return kExitFailure;
  if (!goOn) {
    PrintError("nothing changed since the previous release; no archive written");
    if (o.Json) standard_text::Output(DiffJson(*result.Diff));
    return kExitUnchanged;
  }
  diffMembers = DiffJsonMembers(*result.Diff);
  return kExitSuccess;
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
      PrintError(PackFailureText(KeyFailure(TKeyFault::None, ComponentPath(o.SignKey), e.what()), o.Archive));
      return kExitFailure;
    }
    signing->Attach(zip);
  }
  const TPackRequest request{o.Folder,
                             o.Archive,
                             o.VolumeSize,
                             o.Reuse,
                             o.PackSince ? o.Since : std::string(),
                             o.SinceKey,
                             signing ? &signing->Hook() : nullptr};
  TPackJob job(zip);
  TPackResult result;
  std::string more;
  int status = CompareWithRelease(job, o, request, result, more);
  if (status == kExitSuccess) status = PackItems(zip, job, o, request, result);
  if (status != kExitSuccess) return status;
  const TSummaryNames names{o.ShownArchive.empty() ? o.Archive : o.ShownArchive, o.Reuse, keySeconds};
  if (o.Json) {
    if (signing)
      more += (more.empty() ? "" : ",\n ") + std::string("\"signed_volumes\": ") +
              std::to_string(result.SignedVolumes) + ", \"key_id\": " + json::Quote(signing->KeyId()) +
              ", \"key_seconds\": " + KeySecondsText(keySeconds);
    standard_text::Output(SummaryJson(result, names, more));
    return status;
  }
  PrintSummary(result, names, o.ShownArchive.empty() ? standard_text::Output : standard_text::Error);
  if (signing) {
    char line[160];
    std::snprintf(line, sizeof line, "signed %d volume(s) with key id %s in %.2f s: <volume>.minisig\n",
                  result.SignedVolumes, signing->KeyId().c_str(), result.SigningSeconds);
    standard_text::Output(line);
  }
  return status;
}
