// The parts of testing an archive: its item list, the items dealt out to archive objects that
// decode them on threads of their own, and the verdict gathered from them.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <vector>

#include "ExtractCallback.h"
#include "ItemReader.h"
#include "LibraryBinding.h"

class IComponentContext;

// Closes the archive of every share when the scope ends, however it ends, so that no handler keeps
// the archive's file open after the work on it.
template <class TShare>
class TClosingShares {
 public:
  explicit TClosingShares(std::vector<TShare>& shares) : FShares(shares) {}
  ~TClosingShares() {
    for (TShare& s : FShares)
      if (s.Archive) s.Archive->Close();
  }
  TClosingShares(const TClosingShares&) = delete;
  TClosingShares& operator=(const TClosingShares&) = delete;

 private:
  std::vector<TShare>& FShares;
};

// One archive object over the archive and the items it decodes, on a thread of its own.
struct TTestShare {
  ComPtr<IInArchive> Archive;
  ComPtr<TMyArchiveExtractCallback> Callback;
  std::vector<uint32_t> Indices;
  uint64_t Weight = 0;  // packed bytes to decode
  HRESULT Status = S_OK;
};

// Opens the archive with a new 7z handler for a share, its reader and callback reporting to
// context (which outlives the share); false when it cannot.
bool OpenTestShare(CreateObjectFunc createObject, IComponentContext& context, const WideString& fileName,
                   TTestShare& share);
// The items of an opened archive and the sum of their sizes.
std::vector<TArchiveItem> ReadTestItems(IInArchive& archive, const TLibraryStrings& strings, uint64_t& total);
// A fault to inject into the items a header lists, as a library that wrote a wrong record would
// list them (null: none). Tests use it to show that a header disagreeing with what was read fails
// the job.
using THeaderItemsFault = void (*)(std::vector<TArchiveItem>& items);
void SetHeaderItemsFault(THeaderItemsFault fault);
// Sizes the shares to the cores (at most four, one per packed item) and deals the items out
// (those in only, when given), largest first, each to the share with the least packed data so far.
void DealOutItems(const std::vector<TArchiveItem>& items, std::vector<TTestShare>& shares,
                  const std::vector<uint32_t>* only = nullptr);
// Decodes every share, each on a thread of its own, and calls report on this thread at the start,
// every interval and at the end with the bytes done and the item being decoded. A cancel stops
// the decoders at their next report. The exception report raised, if any.
std::exception_ptr DecodeShares(std::vector<TTestShare>& shares, const std::atomic<bool>& cancel,
                                const std::function<void(uint64_t done, uint32_t current)>& report);
// The first failing item (kNoItem when none) and its message code; the data-error code with no
// item when a share stopped before judging all of its items; 0 when every item passed.
[[nodiscard]] int JudgeShares(const std::vector<TTestShare>& shares, uint32_t& failedItem);
