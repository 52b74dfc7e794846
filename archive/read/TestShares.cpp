/*
 * Tests a 7z archive in parallel. Each TTestShare owns its own handler and stream reader, opened
 * by OpenTestShare, so decoders never share a position. ReadTestItems lists the items once.
 * DealOutItems spreads them over the shares by packed size. DecodeShares runs each share's Extract
 * on its own thread while reporting progress from the calling thread. JudgeShares then folds every
 * share's callback into one message code.
 */
#include "TestShares.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ComponentContext.h"
#include "ItemReader.h"
#include "Messages.h"
#include "OpenCallback.h"
#include "StreamReader.h"

namespace {

constexpr auto kReportInterval = std::chrono::milliseconds(20);

// Turns an extract callback result into a message code: 1 and 3 have their own messages, and any
// other failing result is a data error.
int MessageOfVerdict(int32_t result) {
  if (result == 1) return kErrUnsupportedMethod;
  if (result == 3) return kErrCrcError;
  return kErrDataError;
}

}  // namespace

bool OpenTestShare(CreateObjectFunc createObject, IComponentContext& context, const WideString& fileName,
                   TTestShare& share) {
  if (createObject(&CLSID_Format7z, &IID_IInArchive, reinterpret_cast<void**>(share.Archive.Receive())) !=
          S_OK ||
      !share.Archive)
    return false;
  ComPtr<TMyStreamReader> reader(TMyStreamReader::Create(&context, fileName));
  ComPtr<TMyArchiveOpenCallback> callback(TMyArchiveOpenCallback::Create(&context));
  return share.Archive->Open(static_cast<IInStream*>(reader.Get()), nullptr,
                             static_cast<IArchiveOpenCallback*>(callback.Get())) == S_OK;
}

namespace {

// Atomic so that a test can install the fault while another thread reads item lists.
std::atomic<THeaderItemsFault> gHeaderItemsFault{nullptr};

}  // namespace

std::vector<TArchiveItem> ReadTestItems(IInArchive& archive, const TLibraryStrings& strings,
                                        uint64_t& total) {
  uint32_t count = 0;
  // A failed count is taken as an empty archive rather than an error.
  if (archive.GetNumberOfItems(&count) != S_OK) count = 0;
  std::vector<TArchiveItem> list(count);
  total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Kept as an archive item: what a test does not read is not stored for every item.
    list[i] = ReadItemProperties(
        archive, strings, i,
        kItemPath | kItemSize | kItemPacked | kItemFolder | kItemCrc | kItemMethod | kItemBlock);
    total += list[i].Size;
  }
  if (const THeaderItemsFault fault = gHeaderItemsFault.load()) fault(list);
  return list;
}

void SetHeaderItemsFault(THeaderItemsFault fault) {
  gHeaderItemsFault = fault;
}

void DealOutItems(const std::vector<TArchiveItem>& items, std::vector<TTestShare>& shares,
                  const std::vector<uint32_t>* only) {
  std::vector<uint32_t> order;
  if (only) {
    for (uint32_t i : *only)
      if (i < items.size()) order.push_back(i);
  } else {
    for (uint32_t i = 0; i < items.size(); ++i) order.push_back(i);
  }
  // Example: 8 cores and 2 packed items give min(4, 2) = 2 shares. With no packed items at all
  // there is still one share, so the empty items are tested too.
  const unsigned wanted = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  const uint32_t packedItems =
      uint32_t(std::count_if(order.begin(), order.end(), [&](uint32_t i) { return items[i].Packed > 0; }));
  shares.resize(std::max(1u, std::min(wanted, packedItems)));
  // Largest first, with ties and zero-sized items kept in index order. Packed sizes 90, 50, 40 and
  // 10 over two shares give A = 90, B = 50, then B = 90, then the 10 goes to A, since min_element
  // picks the first of equal weights.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return items[a].Packed > items[b].Packed; });
  for (uint32_t i : order) {
    auto lightest =
        std::min_element(shares.begin(), shares.end(),
                         [](const TTestShare& a, const TTestShare& b) { return a.Weight < b.Weight; });
    lightest->Indices.push_back(i);
    lightest->Weight += items[i].Packed;
  }
}

std::exception_ptr DecodeShares(std::vector<TTestShare>& shares, const std::atomic<bool>& cancel,
                                const std::function<void(uint64_t done, uint32_t current)>& report) {
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable finished;
  size_t running = 0;
  // Declared after the stop flag, lock, condition and counter, so that the threads are joined
  // before the state they capture is destroyed.
  std::vector<std::jthread> threads;  // joined however this function is left
  for (TTestShare& share : shares) {
    std::sort(share.Indices.begin(), share.Indices.end());  // the handler wants them in order
    // Even a share with no items gets a callback, since the report loop and JudgeShares read every
    // share's callback. Every callback watches the same stop flag.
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
      // The counter is raised before the thread starts, so it cannot drop to zero while shares are
      // still being launched.
      std::lock_guard<std::mutex> guard(lock);  // earlier shares may be finishing already
      ++running;
    }
    try {
      threads.emplace_back(decode);
    } catch (const std::system_error&) {
      decode();  // no thread to be had: this share is decoded here, before the others' reports
    }
  }

  // Reports at the start, then every interval, and once more at the end.
  std::exception_ptr pending;
  for (bool last = false; !last;) {
    if (cancel) stop = true;
    {
      std::unique_lock<std::mutex> guard(lock);
      // Wakes at least every interval; true only once every decoder has finished, which makes this
      // pass the final report.
      last = finished.wait_for(guard, kReportInterval, [&] { return running == 0; });
    }
    // After report has thrown, the loop only waits for the decoders to stop.
    if (pending) continue;
    uint64_t done = 0;
    uint32_t current = TMyArchiveExtractCallback::kNoItem;
    for (const TTestShare& share : shares) {
      done += share.Callback->Completed();
      // The item shown is the first current item found, scanning the shares in order.
      if (current == TMyArchiveExtractCallback::kNoItem) current = share.Callback->CurrentItem();
    }
    try {
      report(done, current);
    } catch (...) {
      pending = std::current_exception();  // the handler stops the test; it is raised after clean-up
      stop = true;
    }
  }
  for (std::jthread& t : threads) t.join();
  return pending;
}

int JudgeShares(const std::vector<TTestShare>& shares, uint32_t& failedItem) {
  failedItem = TMyArchiveExtractCallback::kNoItem;
  int32_t verdict = 0;
  for (const TTestShare& share : shares) {
    int32_t result = 0;
    uint32_t item = share.Callback->FailedItem(result);
    // Keeps the lowest failing item index over all shares, with that item's result.
    if (item < failedItem) failedItem = item, verdict = result;
  }
  if (failedItem != TMyArchiveExtractCallback::kNoItem) return MessageOfVerdict(verdict);
  for (const TTestShare& share : shares) {
    // Every item must have been decoded and judged: a share that stopped early is no pass.
    if (share.Status != S_OK || share.Callback->Verdicts() != share.Indices.size()) return kErrDataError;
  }
  return 0;
}
