// TSevenZip::Test and the check of a new archive before Add publishes it.
#include <algorithm>
#include <tuple>

#include "ExtractCallback.h"
#include "Messages.h"
#include "OpenCallback.h"
#include "ReuseProof.h"
#include "SetPublisher.h"
#include "SevenZip.h"
#include "TestShares.h"
#include "UpdateCallback.h"
#include "WidePath.h"
#include "platform/FileSystem.h"

int32_t TSevenZip::Test() {
  TResetCancelOnExit resetCancel{*this};
  // A set whose publish was interrupted is neither old nor new: say so, and change nothing.
  if (PublishWasInterrupted(SZFileName)) {
    ReportError(kErrPublishInterrupted, SZFileName);
    return -1;
  }
  return TestArchive(SZFileName, SZFileName, nullptr);
}

int32_t TSevenZip::TestArchive(const WideString& fileName, const WideString& reportName,
                               std::vector<TArchiveItem>* items) {
  if (UpperCaseWide(ExtensionOf(fileName)) == u".EXE") {
    if (!IsSFXArchive(fileName)) {
      ReportError(kErrNotSfxArchive, reportName);
      return -1;
    }
  } else {
    SFXFound = false;
  }

  std::vector<TTestShare> shares(1);
  struct CloseOnExit {
    std::vector<TTestShare>& shares;
    ~CloseOnExit() {
      for (TTestShare& s : shares)
        if (s.Archive) s.Archive->Close();
    }
  } closeOnExit{shares};
  if (!OpenTestShare(FCreateObjectProc, *this, fileName, shares[0])) {
    ReportError(kErrFileNotFound, reportName);
    return -1;
  }
  uint64_t total = 0;
  std::vector<TArchiveItem> list = ReadTestItems(*shares[0].Archive, LibraryStrings(), total);
  const uint32_t count = uint32_t(list.size());
  DealOutItems(list, shares);
  if (FReuse) {
    // Items that carry the packed bytes a reuse proof decoded are not decoded again.
    const std::vector<bool> proven = ProvenByReuse(*FReuse, FCreateObjectProc, FStrings, fileName);
    FReuse->Previous.Close();
    for (TTestShare& share : shares)
      std::erase_if(share.Indices, [&](uint32_t i) { return i < proven.size() && proven[i]; });
  }
  for (size_t s = 1; s < shares.size(); ++s) {
    if (!OpenTestShare(FCreateObjectProc, *this, fileName, shares[s])) {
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

bool TSevenZip::VerifyNewArchive(const WideString& unpublishedName, const TMyArchiveUpdateCallback& table,
                                 uint32_t itemCount) {
  std::vector<TArchiveItem> items;
  if (TestArchive(unpublishedName, SZFileName, &items) < 0) return false;

  // The archive must hold exactly the gathered items: the same paths, kinds and sizes.
  using Entry = std::tuple<WideString, bool, uint64_t, uint32_t>;  // path, folder, size, gathered index
  const TWideStringArray stored = table.StoredPaths();
  std::vector<Entry> gathered, archived;
  for (uint32_t i = 0; i < itemCount; ++i) {
    bool folder = (table.FAttributes[i] & FILE_ATTRIBUTE_DIRECTORY) != 0;
    gathered.emplace_back(i < stored.size() ? stored[i] : WideString(), folder,
                          folder ? 0 : uint64_t(table.FSizes[i]), i);
  }
  for (const TArchiveItem& item : items) archived.emplace_back(item.Path, item.Folder, item.Size, 0);
  auto byPath = [](const Entry& a, const Entry& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  };
  std::sort(gathered.begin(), gathered.end(), byPath);
  std::sort(archived.begin(), archived.end(), byPath);
  for (size_t k = 0; k < std::max(gathered.size(), archived.size()); ++k) {
    if (k >= gathered.size()) {
      ReportError(kErrArchiveMismatch, TLibraryStrings::ItemPathFromLibrary(std::get<0>(archived[k])));
      return false;
    }
    const WideString& name = table.FNames[std::get<3>(gathered[k])];
    if (k >= archived.size() || std::get<0>(gathered[k]) != std::get<0>(archived[k]) ||
        std::get<1>(gathered[k]) != std::get<1>(archived[k])) {
      ReportError(kErrArchiveMismatch, name);
      return false;
    }
    if (std::get<2>(gathered[k]) != std::get<2>(archived[k])) {
      ReportError(kErrFileChanged, name);  // it changed between gathering and reading
      return false;
    }
  }

  // And every file must be the one gathered, unchanged from gathering until now: the file read
  // (its device and inode), and the file under its name now (also its change time), so a file
  // swapped for another of the same size and time is never published in its place.
  const std::vector<TMyArchiveUpdateCallback::TOpenedFile> opened = table.OpenedFiles();
  for (uint32_t i = 0; i < itemCount && i < opened.size(); ++i) {
    if (opened[i].Size < 0) continue;
    const TMyArchiveUpdateCallback::TFileIdentity* gathered =
        i < table.FIdentities.size() && table.FIdentities[i].Known ? &table.FIdentities[i] : nullptr;
    platform::FileStatus now;
    int err = platform::StatPath(table.FNames[i], now);
    bool same = err == 0 && now.Size == opened[i].Size && now.LastWrite == opened[i].LastWrite &&
                now.Device == opened[i].Device && now.Inode == opened[i].Inode;
    if (same && gathered != nullptr)
      same = gathered->Device == now.Device && gathered->Inode == now.Inode &&
             gathered->ChangeNs == now.ChangeNs && FileTimeToU64(table.FFileTimes[i]) == now.LastWrite;
    if (!same) {
      FLastError = uint32_t(err);
      ReportError(kErrFileChanged, table.FNames[i]);
      return false;
    }
  }
  return true;
}
