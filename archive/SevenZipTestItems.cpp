// TSevenZip::Test and the check of a new archive before Add publishes it.
#include <algorithm>
#include <condition_variable>
#include <thread>
#include <tuple>

#include "ExtractCallback.h"
#include "Messages.h"
#include "OpenCallback.h"
#include "SetPublisher.h"
#include "SevenZip.h"
#include "StreamReader.h"
#include "UpdateCallback.h"
#include "WidePath.h"
#include "platform/FileSystem.h"

namespace {

constexpr auto kReportInterval = std::chrono::milliseconds(20);

int MessageOfVerdict(int32_t result) {
  if (result == 1) return kErrUnsupportedMethod;
  if (result == 3) return kErrCrcError;
  return kErrDataError;
}

// One archive object over the archive and the items it decodes, on a thread of its own.
struct TTestShare {
  ComPtr<IInArchive> Archive;
  ComPtr<TMyArchiveExtractCallback> Callback;
  std::vector<uint32_t> Indices;
  uint64_t Weight = 0;  // packed bytes to decode
  HRESULT Status = S_OK;
};

}  // namespace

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
  auto open = [&](TTestShare& share) {
    FCreateObjectProc(&CLSID_Format7z, &IID_IInArchive, reinterpret_cast<void**>(share.Archive.Receive()));
    if (!share.Archive) return false;
    ComPtr<TMyStreamReader> reader(TMyStreamReader::Create(this, fileName));
    ComPtr<TMyArchiveOpenCallback> callback(TMyArchiveOpenCallback::Create(this));
    return share.Archive->Open(static_cast<IInStream*>(reader.Get()), nullptr,
                               static_cast<IArchiveOpenCallback*>(callback.Get())) == S_OK;
  };
  if (!open(shares[0])) {
    ReportError(kErrFileNotFound, reportName);
    return -1;
  }

  uint32_t count = 0;
  if (shares[0].Archive->GetNumberOfItems(&count) != S_OK) count = 0;
  std::vector<TArchiveItem> list(count);
  uint64_t total = 0;
  const TLibraryStrings& strings = LibraryStrings();
  for (uint32_t i = 0; i < count; ++i) {
    TPropVariant path(strings), size(strings), packed(strings), folder(strings);
    IInArchive& archive = *shares[0].Archive;
    archive.GetProperty(i, kpidPath, &path.Value);
    archive.GetProperty(i, kpidSize, &size.Value);
    archive.GetProperty(i, kpidPackedSize, &packed.Value);
    archive.GetProperty(i, kpidIsFolder, &folder.Value);
    list[i] = {path.AsText(), size.AsUInt64(), packed.AsUInt64(),
               folder.Value.vt == VT_BOOL && folder.Value.boolVal};
    total += list[i].Size;
  }

  // Items go to the share with the least packed data so far, largest first; each share is
  // decoded by its own archive object, so both cores work.
  unsigned wanted = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  uint32_t packedItems =
      uint32_t(std::count_if(list.begin(), list.end(), [](auto& it) { return it.Packed > 0; }));
  shares.resize(std::max(1u, std::min(wanted, packedItems)));
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return list[a].Packed > list[b].Packed; });
  for (uint32_t i : order) {
    auto lightest =
        std::min_element(shares.begin(), shares.end(),
                         [](const TTestShare& a, const TTestShare& b) { return a.Weight < b.Weight; });
    lightest->Indices.push_back(i);
    lightest->Weight += list[i].Packed;
  }
  for (size_t s = 1; s < shares.size(); ++s) {
    if (!open(shares[s])) {
      ReportError(kErrFileNotFound, reportName);
      return -1;
    }
  }

  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable finished;
  size_t running = 0;
  std::vector<std::jthread> threads;  // joined however this function is left
  for (TTestShare& share : shares) {
    std::sort(share.Indices.begin(), share.Indices.end());  // the handler wants them in order
    share.Callback = ComPtr<TMyArchiveExtractCallback>(TMyArchiveExtractCallback::Create(&stop));
    if (share.Indices.empty()) continue;
    auto decode = [&share, &lock, &finished, &running] {
      share.Status = share.Archive->Extract(share.Indices.data(), uint32_t(share.Indices.size()), 1,
                                            static_cast<IArchiveExtractCallback*>(share.Callback.Get()));
      std::lock_guard<std::mutex> guard(lock);
      --running;
      finished.notify_all();
    };
    {
      std::lock_guard<std::mutex> guard(lock);  // earlier shares may be finishing already
      ++running;
    }
    try {
      threads.emplace_back(decode);
    } catch (const std::system_error&) {
      decode();  // no thread to be had: this share is decoded here, before the others' reports
    }
  }

  // Events fire on this thread only: it reports the shares' progress while they run, once at
  // the start and then every interval, and once more at the end.
  std::exception_ptr pending;
  for (bool last = false; !last;) {
    if (FCancelRequested) stop = true;
    {
      std::unique_lock<std::mutex> guard(lock);
      last = finished.wait_for(guard, kReportInterval, [&] { return running == 0; });
    }
    if (pending || !OnTestProgress) continue;
    uint64_t done = 0;
    uint32_t current = TMyArchiveExtractCallback::kNoItem;
    for (const TTestShare& share : shares) {
      done += share.Callback->Completed();
      if (current == TMyArchiveExtractCallback::kNoItem) current = share.Callback->CurrentItem();
    }
    try {
      WideString name =
          current < count ? TLibraryStrings::ItemPathFromLibrary(list[current].Path) : WideString();
      OnTestProgress(this, name, int64_t(std::min(done, total)), int64_t(total));
    } catch (...) {
      pending = std::current_exception();  // the handler stops the test; it is raised after clean-up
      stop = true;
    }
  }
  for (std::jthread& t : threads) t.join();
  if (pending) std::rethrow_exception(pending);

  if (FCancelRequested) {
    ReportError(kErrUserCanceled, reportName);
    return -1;
  }
  uint32_t failedItem = TMyArchiveExtractCallback::kNoItem;
  int32_t verdict = 0;
  for (const TTestShare& share : shares) {
    int32_t result = 0;
    uint32_t item = share.Callback->FailedItem(result);
    if (item < failedItem) failedItem = item, verdict = result;
  }
  if (failedItem < count) {
    ReportError(MessageOfVerdict(verdict), TLibraryStrings::ItemPathFromLibrary(list[failedItem].Path));
    return -1;
  }
  for (const TTestShare& share : shares) {
    // Every item must have been decoded and judged: a share that stopped early is no pass.
    if (share.Status != S_OK || share.Callback->Verdicts() != share.Indices.size()) {
      ReportError(kErrDataError, reportName);
      return -1;
    }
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
