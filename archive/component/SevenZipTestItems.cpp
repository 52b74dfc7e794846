// TSevenZip::Test and the check of a new archive before Add publishes it.
#include <algorithm>
#include <atomic>
#include <numeric>
#include <system_error>
#include <thread>

#include "BoundLibrary.h"
#include "ExtractCallback.h"
#include "FileSystem.h"
#include "ItemDigests.h"
#include "Messages.h"
#include "OpenCallback.h"
#include "OutputNames.h"
#include "OverlappedVerifier.h"
#include "ReuseProof.h"
#include "SecondDecoder.h"
#include "SetPublisher.h"
#include "SevenZip.h"
#include "SevenZipContext.h"
#include "SiblingFiles.h"
#include "TestShares.h"
#include "UpdateCallback.h"
#include "WidePath.h"

int32_t TSevenZip::Test() {
  TResetCancelOnExit resetCancel{*this};
  if (PublishInterrupted()) return -1;
  return TestArchive(SZFileName, SZFileName, nullptr);
}

int32_t TSevenZip::TestArchive(const WideString& fileName, const WideString& reportName,
                               std::vector<TArchiveItem>* items, const std::vector<uint32_t>* only) {
  if (UpperCaseWide(ExtensionOf(fileName)) == u".EXE") {
    if (!IsSFXArchive(fileName)) {
      ReportError(kErrNotSfxArchive, reportName);
      return -1;
    }
  } else {
    SFXFound = false;
  }

  TSevenZipContext context(*this);  // outlives the shares' readers
  std::vector<TTestShare> shares(1);
  TClosingShares closeOnExit{shares};
  if (!OpenTestShare(FLibrary->CreateObject, context, fileName, shares[0])) {
    ReportError(kErrFileNotFound, reportName);
    return -1;
  }
  uint64_t total = 0;
  std::vector<TArchiveItem> list = ReadTestItems(*shares[0].Archive, LibraryStrings(), total);
  const uint32_t count = uint32_t(list.size());
  DealOutItems(list, shares, only);
  if (FReuse) {
    // Items that carry the packed bytes a reuse proof decoded are not decoded again.
    const std::vector<bool> proven =
        ProvenByReuse(*FReuse, FLibrary->CreateObject, FLibrary->Strings, fileName);
    FReuse->Previous.Close();
    FReuse->ProvenInNewArchive = int32_t(std::count(proven.begin(), proven.end(), true));
    for (TTestShare& share : shares)
      std::erase_if(share.Indices, [&](uint32_t i) { return i < proven.size() && proven[i]; });
    // Progress counts what is decoded.
    for (uint32_t i = 0; i < proven.size() && i < count; ++i)
      if (proven[i]) total -= std::min(total, list[i].Size);
  }
  for (size_t s = 1; s < shares.size(); ++s) {
    if (!OpenTestShare(FLibrary->CreateObject, context, fileName, shares[s])) {
      ReportError(kErrFileNotFound, reportName);
      return -1;
    }
  }

  // Events fire on this thread only.
  std::exception_ptr pending = DecodeShares(shares, FCancelRequested, [&](uint64_t done, uint32_t current) {
    if (!OnTestProgress) return;
    WideString name =
        current < count ? TLibraryStrings::ItemPathFromLibrary(list[current].Path) : WideString();
    OnTestProgress(this, name, int64_t(std::min(done, total)), int64_t(total));
  });
  if (pending) std::rethrow_exception(pending);

  if (FCancelRequested) {
    ReportError(kErrUserCanceled, reportName);
    return -1;
  }
  uint32_t failedItem = TMyArchiveExtractCallback::kNoItem;
  if (int code = JudgeShares(shares, failedItem)) {
    ReportError(
        code, failedItem < count ? TLibraryStrings::ItemPathFromLibrary(list[failedItem].Path) : reportName);
    return -1;
  }
  if (items) *items = std::move(list);
  return int32_t(count);
}

bool TSevenZip::CheckProvenItems(const std::vector<TArchiveItem>& items,
                                 const TMyArchiveUpdateCallback& table, TOverlappedVerifier& verifier,
                                 std::vector<uint32_t>& untested) {
  const std::vector<TOverlappedVerifier::TItemProof> proofs = verifier.Finish();
  const TMyArchiveUpdateCallback::TStoredPaths& stored = table.StoredPaths();
  // The items with data in the order of their packed streams, which follow the start header
  // without a gap; and the streams the verifier decoded, in the same order.
  std::vector<uint32_t> streams;
  for (uint32_t i = 0; i < items.size(); ++i)
    if (!items[i].Folder && items[i].Size > 0) streams.push_back(i);
  if (std::any_of(streams.begin(), streams.end(), [&](uint32_t i) { return !items[i].HasBlock; })) {
    untested = streams;  // no placement to check against: the library tests them all
    return true;
  }
  std::stable_sort(streams.begin(), streams.end(),
                   [&](uint32_t a, uint32_t b) { return items[a].Block < items[b].Block; });
  std::vector<const TOverlappedVerifier::TItemProof*> decoded;
  for (const TOverlappedVerifier::TItemProof& proof : proofs)
    if (proof.Size > 0) decoded.push_back(&proof);

  uint64_t offset = 32;
  std::vector<TOverlappedVerifier::TRange> ranges;  // what is decoded now
  std::vector<uint32_t> rangeItems;                 // the archive index of each
  for (size_t k = 0; k < streams.size(); ++k) {
    const TArchiveItem& item = items[streams[k]];
    bool x86 = false;
    uint32_t dictionary = 0;
    if (!TSecondDecoder::Takes(item.Method, x86, dictionary)) {
      untested.push_back(streams[k]);
      offset += item.Packed;
      continue;
    }
    const TOverlappedVerifier::TItemProof* proof = k < decoded.size() ? decoded[k] : nullptr;
    // The same file as the header says, and what was read of it.
    const bool sameFile = proof != nullptr && stored.Equals(proof->Index, item.Path);
    const bool readKnown = sameFile && proof->ReadDone && proof->ReadWhole;
    if (readKnown && (!item.HasCrc || proof->ReadCrc != item.Crc || proof->ReadSize != item.Size)) {
      // The header records other bytes than were read.
      ReportError(kErrArchiveMismatch, TLibraryStrings::ItemPathFromLibrary(item.Path));
      return false;
    }
    const bool proven = readKnown && proof->Proven && proof->Placed && proof->Offset == offset &&
                        proof->Packed == item.Packed && proof->X86 == x86;
    // Not decoded while it was written (or not where the header puts it): decoded now.
    if (!proven) {
      if (!item.HasCrc) {
        ReportError(kErrDataError, TLibraryStrings::ItemPathFromLibrary(item.Path));
        return false;
      }
      ranges.push_back({offset, item.Packed, item.Size, x86, item.Crc, dictionary});
      rangeItems.push_back(streams[k]);
    }
    offset += item.Packed;
  }

  const std::vector<TOverlappedVerifier::TVerdict> verdicts = verifier.DecodeRanges(ranges, FCancelRequested);
  if (FCancelRequested) {
    ReportError(kErrUserCanceled, SZFileName);
    return false;
  }
  for (size_t r = 0; r < verdicts.size(); ++r) {
    if (verdicts[r] == TOverlappedVerifier::TVerdict::Good) continue;
    const WideString name = TLibraryStrings::ItemPathFromLibrary(items[rangeItems[r]].Path);
    ReportError(verdicts[r] == TOverlappedVerifier::TVerdict::CrcError ? kErrCrcError : kErrDataError, name);
    return false;
  }
  return true;
}

bool TSevenZip::PublishInterrupted() {
  // A set whose publish was interrupted is neither old nor new: say so, and change nothing.
  const TPublishRecord record = InterruptedPublish(SZFileName);
  if (record == TPublishRecord::None) {
    // Another user's file under a name only a publish makes (a second name, a temporary) is named
    // as the pack names it: the next pack of this name fails on it.
    const WideString foreign = ForeignPublishFile(SZFileName);
    if (foreign.empty()) return false;
    ReportError(kErrPublishBlocked, foreign);
    return true;
  }
  // Another user's record is named: only its owner can say what it is, and the next pack of this
  // name will not act on it either.
  if (record == TPublishRecord::Foreign)
    ReportError(kErrPublishBlocked, PublishRecordName(SZFileName));
  else
    ReportError(kErrPublishInterrupted, SZFileName);
  return true;
}

bool TSevenZip::VerifyNewArchive(const WideString& unpublishedName, const TMyArchiveUpdateCallback& table,
                                 uint32_t itemCount, TOverlappedVerifier* verifier, TItemDigests* digests) {
  std::vector<TArchiveItem> items;
  return DecodeNewArchive(unpublishedName, table, verifier, items) && ItemsHaveAskedMethod(items) &&
         ItemsAreGathered(items, table, itemCount, digests) && FilesUnchanged(table, itemCount);
}

bool TSevenZip::DecodeNewArchive(const WideString& unpublishedName, const TMyArchiveUpdateCallback& table,
                                 TOverlappedVerifier* verifier, std::vector<TArchiveItem>& items) {
  if (verifier == nullptr) {
    if (TestArchive(unpublishedName, SZFileName, &items) < 0) return false;
    // Items copied from a previous archive were proven by their packed bytes, not by the test.
    FItemsTestedByLibrary =
        int32_t(std::count_if(items.begin(), items.end(), [](auto& i) { return !i.Folder; })) -
        (FReuse ? FReuse->ProvenInNewArchive : 0);
    return true;
  }
  // The header, read by the handler, against what was decoded while the archive was written.
  uint64_t total = 0;
  {
    TSevenZipContext context(*this);
    TTestShare header;
    if (!OpenTestShare(FLibrary->CreateObject, context, unpublishedName, header)) {
      verifier->Stop();
      ReportError(kErrFileNotFound, SZFileName);
      return false;
    }
    items = ReadTestItems(*header.Archive, LibraryStrings(), total);
    header.Archive->Close();
  }
  if (OnTestProgress) OnTestProgress(this, WideString(), 0, int64_t(total));
  std::vector<uint32_t> untested;
  if (!CheckProvenItems(items, table, *verifier, untested)) return false;
  if (FCancelRequested) {
    ReportError(kErrUserCanceled, SZFileName);
    return false;
  }
  if (!untested.empty()) {
    // Methods the second decoder lacks: the library decodes those items itself.
    FItemsTestedByLibrary = int32_t(untested.size());
    if (TestArchive(unpublishedName, SZFileName, nullptr, &untested) < 0) return false;
  }
  if (OnTestProgress) OnTestProgress(this, WideString(), int64_t(total), int64_t(total));
  return true;
}

bool TSevenZip::ItemsHaveAskedMethod(const std::vector<TArchiveItem>& items) {
  // Every item holds the method the job asked for (behind a filter of the library's choice), never
  // one the handler fell back to: the launchers' readers take LZMA, not LZMA2.
  for (const TArchiveItem& item : items)
    if (!item.Folder && item.Size > 0 && !IsAskedMethod(item.Method)) {
      ReportError(kErrUnsupportedMethod, TLibraryStrings::ItemPathFromLibrary(item.Path));
      return false;
    }
  return true;
}

bool TSevenZip::ItemsAreGathered(const std::vector<TArchiveItem>& items,
                                 const TMyArchiveUpdateCallback& table, uint32_t itemCount,
                                 TItemDigests* digests) {
  // The archive must hold exactly the gathered items: the same paths, kinds and sizes. Both are
  // put in the order of their paths as indices, not as copies of the paths.
  const TMyArchiveUpdateCallback::TStoredPaths& stored = table.StoredPaths();
  auto gatheredFolder = [&](uint32_t i) { return (table.FAttributes[i] & FILE_ATTRIBUTE_DIRECTORY) != 0; };
  std::vector<uint32_t> gathered(itemCount), archived(items.size());
  std::iota(gathered.begin(), gathered.end(), 0u);
  std::iota(archived.begin(), archived.end(), 0u);
  std::sort(gathered.begin(), gathered.end(), [&](uint32_t a, uint32_t b) {
    const int order = stored.Compare(a, b);
    return order != 0 ? order < 0 : gatheredFolder(a) < gatheredFolder(b);
  });
  std::sort(archived.begin(), archived.end(), [&](uint32_t a, uint32_t b) {
    const int order = items[a].Path.compare(items[b].Path);
    return order != 0 ? order < 0 : items[a].Folder < items[b].Folder;
  });
  for (size_t k = 0; k < std::max(gathered.size(), archived.size()); ++k) {
    if (k >= gathered.size()) {
      ReportError(kErrArchiveMismatch, TLibraryStrings::ItemPathFromLibrary(items[archived[k]].Path));
      return false;
    }
    const uint32_t g = gathered[k];
    const WideString& name = table.FNames[g];
    if (k >= archived.size() || !stored.Equals(g, items[archived[k]].Path) ||
        gatheredFolder(g) != items[archived[k]].Folder) {
      ReportError(kErrArchiveMismatch, name);
      return false;
    }
    const uint64_t size = gatheredFolder(g) ? 0 : uint64_t(table.FSizes[g]);
    if (size != items[archived[k]].Size) {
      ReportError(kErrFileChanged, name);  // it changed between gathering and reading
      return false;
    }
  }
  if (digests != nullptr) {
    // The digest of each file as it was read (or proven), under the item it became.
    const std::vector<std::optional<TSha256>> read = table.Digests();
    for (size_t k = 0; k < gathered.size(); ++k) {
      const uint32_t g = gathered[k], a = archived[k];
      const TArchiveItem& item = items[a];
      if (!item.Folder && item.Size > 0 && item.HasCrc && g < read.size() && read[g])
        digests->Items[a] = {item.Size, item.Crc, *read[g]};
    }
  }
  return true;
}

bool TSevenZip::FilesUnchanged(const TMyArchiveUpdateCallback& table, uint32_t itemCount) {
  // Every file must be the one gathered, unchanged from gathering until now: the file read
  // (its device and inode), and the file under its name now (also its change time), so a file
  // swapped for another of the same size and time is never published in its place.
  const std::vector<TMyArchiveUpdateCallback::TOpenedFile> opened = table.OpenedFiles();
  const uint32_t count = std::min<uint32_t>(itemCount, uint32_t(opened.size()));
  // The first file found changed (count when none), and why it could not be examined.
  std::atomic<uint32_t> firstChanged{count};
  std::vector<int> errors(count, 0);
  auto check = [&](uint32_t i, platform::TSiblingFiles& siblings) {
    if (opened[i].Size < 0) return;
    const TMyArchiveUpdateCallback::TFileIdentity* gathered =
        i < table.FIdentities.size() && table.FIdentities[i].Known ? &table.FIdentities[i] : nullptr;
    platform::FileStatus now;
    const int err = siblings.Identify(table.FNames[i], now);
    bool same = err == 0 && now.Size == opened[i].Size && now.LastWrite == opened[i].LastWrite &&
                now.Device == opened[i].Device && now.Inode == opened[i].Inode;
    if (same && gathered != nullptr)
      same = gathered->Device == now.Device && gathered->Inode == now.Inode &&
             gathered->ChangeNs == now.ChangeNs && FileTimeToU64(table.FFileTimes[i]) == now.LastWrite;
    if (same) return;
    errors[i] = err;
    for (uint32_t seen = firstChanged.load(); i < seen && !firstChanged.compare_exchange_weak(seen, i);) {
    }
  };
  // Each look is an open and a query of the file: where the system serves them slowly (a server
  // process under wine), a few threads keep several in flight. Each takes consecutive files in
  // turn and stops past a file already found changed, so the first one is always the one named.
  constexpr uint32_t kFilesPerThread = 256;
  constexpr uint32_t kMaxThreads = 4;
  const uint32_t threads = std::clamp<uint32_t>(count / kFilesPerThread, 1, kMaxThreads);
  std::atomic<uint32_t> next{0};
  constexpr uint32_t kClaim = 16;
  auto run = [&] {
    // Each thread its own: the files it takes in turn mostly share their folders.
    platform::TSiblingFiles siblings;
    for (uint32_t from; (from = next.fetch_add(kClaim)) < count && from < firstChanged.load();)
      for (uint32_t i = from; i < std::min(from + kClaim, count) && i < firstChanged.load(); ++i)
        check(i, siblings);
  };
  {
    std::vector<std::jthread> helpers;
    try {
      for (uint32_t t = 1; t < threads; ++t) helpers.emplace_back(run);
    } catch (const std::system_error&) {
      // Fewer helpers: the files they would have taken are taken by the others.
    }
    run();
  }
  const uint32_t changed = firstChanged.load();
  if (changed == count) return true;
  FLastError = uint32_t(errors[changed]);
  ReportError(kErrFileChanged, table.FNames[changed]);
  return false;
}

bool TSevenZip::IsAskedMethod(const WideString& method) const {
  const WideString asked = LZMACompressType == TCompressType::LZMA ? u"LZMA" : u"PPMD";
  bool found = false;
  for (size_t start = 0; start <= method.size();) {
    size_t end = method.find(u' ', start);
    if (end == WideString::npos) end = method.size();
    const WideString coder = method.substr(start, end - start);
    const WideString name = coder.substr(0, coder.find(u':'));
    if (name == asked) {
      found = true;
    } else if (name == u"LZMA" || name == u"LZMA2" || name == u"PPMD" || name == u"Copy" ||
               name == u"BZip2" || name == u"Deflate" || name == u"Deflate64") {
      return false;  // another compression method
    }
    start = end + 1;
  }
  return found;
}
