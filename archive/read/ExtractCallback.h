// TMyArchiveExtractCallback: what the handler asks while it tests a share of an archive's
// items (extraction in test mode: decoded, checked, never written). It records each item's
// verdict and the share's progress, for the thread that started the test to read; it fires no
// events itself, because it runs on threads of its own.
#pragma once

#include <atomic>
#include <mutex>

#include "InterfacedObject.h"

class TMyArchiveExtractCallback final
    : public TInterfacedObject<TMyArchiveExtractCallback, IArchiveExtractCallback> {
 public:
  void* FindInterface(const GUID& iid) noexcept;

  HRESULT SetTotal(uint64_t total) noexcept override;
  HRESULT SetCompleted(const uint64_t* completeValue) noexcept override;
  HRESULT GetStream(uint32_t index, ISequentialOutStream** outStream,
                    int32_t askExtractMode) noexcept override;
  HRESULT PrepareOperation(int32_t askExtractMode) noexcept override;
  HRESULT SetOperationResult(int32_t opRes) noexcept override;

  static constexpr uint32_t kNoItem = 0xFFFFFFFFu;

  uint64_t Completed() const { return FCompleted.load(); }
  uint32_t CurrentItem() const { return FCurrent.load(); }
  // Items that got a verdict, and the first that was not OK (kNoItem when none) with it.
  uint32_t Verdicts() const;
  uint32_t FailedItem(int32_t& result) const;

 private:
  friend class TInterfacedObject<TMyArchiveExtractCallback, IArchiveExtractCallback>;
  // stop: set by the test's owner on a cancel or another share's failure; the handler stops at
  // its next report.
  explicit TMyArchiveExtractCallback(const std::atomic<bool>* stop) : FStop(stop) {}
  ~TMyArchiveExtractCallback() = default;

  const std::atomic<bool>* FStop;
  std::atomic<uint64_t> FCompleted{0};      // bytes decoded so far in this share
  std::atomic<uint32_t> FCurrent{kNoItem};  // the item being decoded
  mutable std::mutex FLock;                 // verdicts arrive on the handler's decoder threads
  uint32_t FVerdicts = 0;
  uint32_t FFailed = kNoItem;
  int32_t FFailedResult = 0;
};
