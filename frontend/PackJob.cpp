/*
 * Runs one packing job through a TSevenZip component and fills one TPackResult. CompareWithRelease
 * first sets result.Diff from a previous release. Pack then turns that diff into an exact item
 * list, sets up the component, and runs Add while a TAddWatch records the last message's name, the
 * last file started and when verification began. It then fills the result with figures or with a
 * failure. CompareWithRelease must run before Pack on the same result, because Pack reads
 * result.Diff.
 */
#include "PackJob.h"

#include <chrono>
#include <utility>

#include "FileSystem.h"
#include "Messages.h"
#include "OperatorTexts.h"
#include "PackingJobSetup.h"
#include "ReleaseSince.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsBetween(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

// The size of a published file; 0 when there is none.
int64_t FileBytes(const WideString& path) {
  platform::FileStatus status;
  // A failed stat, or a path that is not a regular file, counts as zero bytes, so a missing volume
  // adds 0 rather than failing.
  if (platform::StatPath(path, status) != 0 || status.Kind != platform::EntryKind::Regular) return 0;
  return status.Size;
}

// Hooks the events the job learns from into the component for one Add, the handlers set before
// still hearing them, and sets those handlers back when the Add is over.
class TAddWatch {
 public:
  // Each hook keeps the handler set before it and calls that handler after recording, so the
  // handlers already set still hear every event while the watch lives.
  explicit TAddWatch(TSevenZip& zip)
      : FZip(zip), FMessage(zip.OnMessage), FAddfile(zip.OnAddfile), FTestProgress(zip.OnTestProgress) {
    zip.OnMessage = [this](TObject* sender, int code, const std::string& text, const WideString& name) {
      MessageName = name;
      if (FMessage) FMessage(sender, code, text, name);
    };
    zip.OnAddfile = [this](TObject* sender, const WideString& name, int64_t size) {
      Started = name;
      if (FAddfile) FAddfile(sender, name, size);
    };
    zip.OnTestProgress = [this](TObject* sender, const WideString& item, int64_t done, int64_t total) {
      // Only the first test report sets the start; later reports leave it, so VerifySeconds runs
      // from the first report to the end of Add.
      if (!Verifying) Verifying = true, VerifyStart = Clock::now();
      if (FTestProgress) FTestProgress(sender, item, done, total);
    };
  }
  ~TAddWatch() {
    FZip.OnMessage = std::move(FMessage);
    FZip.OnAddfile = std::move(FAddfile);
    FZip.OnTestProgress = std::move(FTestProgress);
  }
  TAddWatch(const TAddWatch&) = delete;
  TAddWatch& operator=(const TAddWatch&) = delete;

  WideString MessageName;  // the name the component's last message concerned
  WideString Started;      // the file the library started last
  bool Verifying = false;
  Clock::time_point VerifyStart{};  // verification starts at most one report interval before this

 private:
  TSevenZip& FZip;
  T7zMessageEvent FMessage;
  T7zAddFileEvent FAddfile;
  T7zTestProgressEvent FTestProgress;
};

}  // namespace

int64_t PublishedBytes(const TSevenZip& zip) {
  // Listed volumes mean a split archive, so their sizes are summed; otherwise the single file's
  // size is taken.
  if (zip.VolumeNames.empty()) return FileBytes(zip.SZFileName);
  int64_t size = 0;
  for (const WideString& volume : zip.VolumeNames) size += FileBytes(volume);
  return size;
}

bool TPackJob::CompareWithRelease(const TPackRequest& request, TPackResult& result) {
  // Reset first, so a result used by an earlier job cannot carry a stale diff into Pack.
  result.Diff.reset();
  if (request.Since.empty()) return true;
  try {
    result.Diff = DiffSinceRelease(request.Since, request.Folder, request.Archive,
                                   {FZip.FollowOutsideLinks, request.SinceKey});
  } catch (const TReleaseError& e) {
    result.Failure.Stage = TPackStage::SinceRelease;
    result.Failure.Path = ComponentPath(request.Since);
    result.Failure.Reason = e.what();
    return false;
  }
  // An empty diff returns false with Unchanged set and Failure still at None; the caller tells
  // this apart from a failure with Failure.Failed().
  result.Unchanged = result.Diff->Empty();
  return !result.Unchanged;
}

void TPackJob::Pack(const TPackRequest& request, TPackResult& result, const std::function<bool()>& starting) {
  // A patch holds the new folders and the new and changed files, named exactly.
  std::vector<WideString> items;
  // Added folders come first, then added files, then changed files; for example 1 new folder, 2
  // new files and 3 changed files give 6 items.
  if (result.Diff) {
    items = result.Diff->AddedFolders;
    items.insert(items.end(), result.Diff->Added.begin(), result.Diff->Added.end());
    items.insert(items.end(), result.Diff->Changed.begin(), result.Diff->Changed.end());
  }
  const WideString source = ComponentPath(request.Folder);
  SetUpPackingJob(FZip, {source, ComponentPath(request.Archive), request.VolumeSize,
                         request.Reuse.empty() ? WideString() : ComponentPath(request.Reuse),
                         result.Diff ? &items : nullptr});
  // The watch is made before starting is called, so its destructor restores the handlers on the
  // cancelled return too.
  TAddWatch watch(FZip);
  if (starting && !starting()) {
    result.Failure.Stage = TPackStage::Cancelled;
    result.Failure.Code = kErrUserCanceled;
    result.Failure.Archive = result.Failure.Path = FZip.SZFileName;
    return;
  }
  const auto start = Clock::now();
  // Status stays -1 when Add throws, so it is nonzero whenever raised is true.
  int32_t status = -1;
  bool raised = false;
  try {
    status = FZip.Add();
  } catch (const std::exception&) {
    raised = true;  // an output file could not be made
  }
  const auto end = Clock::now();
  if (raised || status != 0) {
    // The signing's failure text is read after Add, so AddFailure can count a failed signature as
    // a Publish failure.
    const std::string signing = request.Signing ? request.Signing->Failure() : std::string();
    result.Failure = AddFailure(FZip, status, raised, source, watch.MessageName, watch.Started, signing);
    return;
  }
  result.Volumes = FZip.VolumeNames;
  result.Files = FZip.PackedFiles;
  result.Bytes = FZip.PackedBytes;
  result.ArchiveBytes = PublishedBytes(FZip);
  result.TestedByLibrary = FZip.ItemsTestedByLibrary;
  result.Reused = !request.Reuse.empty();
  if (result.Reused) result.Reuse = FZip.ReuseFigures;
  result.Seconds = SecondsBetween(start, end);
  // When no test report came, the verification time is 0.
  result.VerifySeconds = watch.Verifying ? SecondsBetween(watch.VerifyStart, end) : 0;
  if (request.Signing) {
    result.SignedVolumes = request.Signing->Signed();
    result.SigningSeconds = request.Signing->Seconds();
  }
}
