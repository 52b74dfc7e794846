// TSevenZip::PrepareReuse: the previous archive of an Add that reuses its items, and the proof of
// which files equal them.
#include "Messages.h"
#include "ReuseProof.h"
#include "SevenZip.h"
#include "UpdateCallback.h"

bool TSevenZip::PrepareReuse(TMyArchiveUpdateCallback& table, uint32_t itemCount, bool sfx) {
  FReuse = std::make_unique<TReuseState>();
  TPreviousArchive& previous = FReuse->Previous;
  uint32_t osError = 0;
  if (int code = previous.Open(FCreateObjectProc, FStrings, ReuseArchive, osError)) {
    FLastError = osError;
    ReportError(code, ReuseArchive);
    return false;
  }
  FReuse->SkipProvenItems = !sfx && FVolumeSize == 0;

  // Candidates: files stored under an item's path, of its size. Size is no proof; the bytes are.
  std::vector<TReuseCandidate> candidates;
  for (uint32_t i = 0; i < itemCount; ++i) {
    if ((table.FAttributes[i] & FILE_ATTRIBUTE_DIRECTORY) != 0 || table.FSizes[i] <= 0) continue;
    const uint32_t p = previous.IndexOf(TLibraryStrings::ItemPathToLibrary(table.ArchivePath(i)));
    if (p == TPreviousArchive::kNone) continue;
    const TPreviousItem& item = previous.Items()[p];
    if (item.HasData && item.Size == uint64_t(table.FSizes[i])) candidates.push_back({i, p, table.FNames[i]});
  }
  std::map<uint32_t, TReuseProofCallback::TVerdict> verdicts;
  // Progress of the proof: the bytes decoded and compared, as packing reports its bytes (events
  // fire on this thread).
  auto report = [this](uint64_t done) {
    if (OnProgress) OnProgress(this, ReuseArchive, int64_t(done), int64_t(done));
  };
  if (!ProveCandidates(FCreateObjectProc, previous, candidates, FCancelRequested, report, verdicts)) {
    ReportError(FCancelRequested ? kErrUserCanceled : kErrPreviousNotArchive, ReuseArchive);
    return false;
  }
  // The items proven are those of the file the handler copies from.
  if (!previous.Unchanged()) {
    ReportError(kErrFileChanged, ReuseArchive);
    return false;
  }

  FReuse->ReusedFrom.assign(itemCount, TPreviousArchive::kNone);
  for (const TReuseCandidate& c : candidates) {
    auto v = verdicts.find(c.Previous);
    if (v == verdicts.end() || !v->second.Proven || !v->second.OpenedKnown) continue;
    FReuse->ReusedFrom[c.Gathered] = c.Previous;
    table.RecordOpened(c.Gathered, v->second.Opened);
  }
  table.FReusedFrom = FReuse->ReusedFrom;
  // Files with data: an empty file is neither copied nor compressed.
  for (uint32_t i = 0; i < itemCount; ++i) {
    if ((table.FAttributes[i] & FILE_ATTRIBUTE_DIRECTORY) != 0 || table.FSizes[i] <= 0) continue;
    if (FReuse->ReusedFrom[i] != TPreviousArchive::kNone)
      ++FReuseFigures.ReusedFiles, FReuseFigures.ReusedBytes += table.FSizes[i];
    else
      ++FReuseFigures.CompressedFiles, FReuseFigures.CompressedBytes += table.FSizes[i];
  }
  return true;
}
