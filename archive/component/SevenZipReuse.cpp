// TSevenZip::PrepareReuse: the previous archive of an Add that reuses its items, and the proof of
// which files equal them.
#include <cerrno>
#include <set>

#include "BoundLibrary.h"
#include "FileSystem.h"
#include "Messages.h"
#include "ReuseProof.h"
#include "SevenZip.h"
#include "UpdateCallback.h"
#include "WidePath.h"

std::optional<TItemDigests> TSevenZip::RecordedDigests(TPreviousArchive& previous) {
  const WideString name = DigestsName(ReuseArchive);
  platform::UniqueFd file;
  platform::FileStatus status;
  if (platform::OpenFile(name, platform::Access::Read, platform::Disposition::OpenExisting,
                         platform::Sharing::ShareRead, file) != 0 ||
      platform::StatHandle(file.Get(), status) != 0 || status.Kind != platform::EntryKind::Regular ||
      status.Size > kMaxDigestsSize)
    return std::nullopt;
  std::string text(size_t(status.Size), '\0');
  size_t got = 0;
  TItemDigests digests;
  if (platform::ReadAt(file.Get(), text.data(), text.size(), 0, got) != 0 || got != text.size() ||
      !TItemDigests::Parse(text, digests))
    return std::nullopt;
  // Unsigned, the record is proof only when nobody but this user can have written it or its
  // archive: a record beside an archive in somebody else's (or a shared) hand is no proof at all.
  if (!OnTrustDigests &&
      (!platform::WritableOnlyByMe(status) || !platform::WritableOnlyByMe(previous.Status())))
    return std::nullopt;
  // Bound to the archive's bytes, and trusted by whoever signs the new archive.
  TSha256 sha;
  if (digests.ArchiveSize != previous.FileSize() || !previous.HashFile(sha) || sha != digests.ArchiveSha)
    return std::nullopt;
  if (OnTrustDigests && !OnTrustDigests(this, name, text)) return std::nullopt;
  return digests;
}

bool TSevenZip::PrepareReuse(TMyArchiveUpdateCallback& table, uint32_t itemCount, bool sfx) {
  FReuse = std::make_unique<TReuseState>();
  TPreviousArchive& previous = FReuse->Previous;
  uint32_t osError = 0;
  // Read once into a private copy beside the new archive: what is proven is what is copied, whatever
  // anyone writes into the previous archive meanwhile.
  const WideString copyNear = PathPartOf(SZFileName);
  if (int code = previous.Open(FLibrary->CreateObject, FLibrary->Strings, ReuseArchive, osError, &copyNear)) {
    FLastError = osError;
    // No room for the private copy (a full disk or $TMPDIR, a file size limit) is no fault of the
    // previous archive: the folder that had none is named, with the system's reason.
    if (code == kErrPreviousNotArchive && (osError == ENOSPC || osError == EFBIG
#ifdef EDQUOT
                                           || osError == EDQUOT
#endif
                                           ))
      ReportError(kErrCouldNotCreateFile, platform::PrivateCopyFolder(copyNear));
    else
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
    if (!item.HasData || item.Size != uint64_t(table.FSizes[i])) continue;
    if (item.Reusable)
      candidates.push_back({i, p, table.FNames[i]});
    else
      ++FReuseFigures.NotReusableFiles;  // a method the tool does not write: compressed anew
  }
  const std::vector<TReuseCandidate> allCandidates = candidates;
  std::map<uint32_t, TReuseVerdict> verdicts;
  // Progress of the proof: the bytes hashed, then decoded and compared, as packing reports its
  // bytes (events fire on this thread).
  uint64_t hashed = 0;
  auto report = [this, &hashed](uint64_t done) {
    if (OnProgress) OnProgress(this, ReuseArchive, int64_t(hashed + done), int64_t(hashed + done));
  };
  // Files whose item has a digest recorded for this very archive are proven by hashing them;
  // the others by decoding their items.
  if (std::optional<TItemDigests> digests = RecordedDigests(previous))
    candidates = ProveByDigests(
        *digests, previous, candidates, FCancelRequested, [&](uint64_t done) { hashed = done, report(0); },
        verdicts);
  if (!ProveCandidates(previous, candidates, FCancelRequested, report, verdicts)) {
    ReportError(FCancelRequested ? kErrUserCanceled : kErrPreviousNotArchive, ReuseArchive);
    return false;
  }
  // The items proven are those of the file the handler copies from.
  if (!previous.Unchanged()) {
    ReportError(kErrFileChanged, ReuseArchive);
    return false;
  }

  std::set<uint32_t> decoded;  // the items proven by decoding, not by digests
  for (const TReuseCandidate& c : candidates) decoded.insert(c.Previous);
  FReuse->ReusedFrom.assign(itemCount, TPreviousArchive::kNone);
  for (const TReuseCandidate& c : allCandidates) {
    auto v = verdicts.find(c.Previous);
    if (v == verdicts.end() || !v->second.Proven || !v->second.OpenedKnown) continue;
    FReuse->ReusedFrom[c.Gathered] = c.Previous;
    table.RecordOpened(c.Gathered, v->second.Opened);
    table.RecordDigest(c.Gathered, v->second.Digest);
    if (!decoded.count(c.Previous)) ++FReuseFigures.ProvenByDigests;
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
