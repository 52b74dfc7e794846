/*
 * Answers the handler's calls during a test-mode extraction. GetStream records the current item
 * and gives back no stream. SetOperationResult counts each verdict and keeps the first failure.
 * Progress reports return E_ABORT once the stop flag is set.
 */
#include "ExtractCallback.h"

void* TMyArchiveExtractCallback::FindInterface(const GUID& iid) noexcept {
  if (iid == IID_IProgress || iid == IID_IArchiveExtractCallback)
    return static_cast<IArchiveExtractCallback*>(this);
  return nullptr;
}

HRESULT TMyArchiveExtractCallback::SetTotal(uint64_t) noexcept {
  return S_OK;
}

HRESULT TMyArchiveExtractCallback::SetCompleted(const uint64_t* completeValue) noexcept {
  if (completeValue) FCompleted.store(*completeValue);
  // The stop flag is checked only here and in GetStream, so a cancel takes effect at the handler's
  // next report.
  return FStop->load() ? E_ABORT : S_OK;
}

HRESULT TMyArchiveExtractCallback::GetStream(uint32_t index, ISequentialOutStream** outStream,
                                             int32_t) noexcept {
  if (outStream) *outStream = nullptr;  // test mode: the handler decodes and checks, writes nothing
  FCurrent.store(index);
  return FStop->load() ? E_ABORT : S_OK;
}

HRESULT TMyArchiveExtractCallback::PrepareOperation(int32_t) noexcept {
  return S_OK;
}

HRESULT TMyArchiveExtractCallback::SetOperationResult(int32_t opRes) noexcept {
  std::lock_guard<std::mutex> lock(FLock);
  ++FVerdicts;
  // Only the first non-zero result is kept, paired with the item GetStream named last; later
  // failures only raise the count.
  if (opRes != 0 && FFailed == kNoItem) {
    FFailed = FCurrent.load();
    FFailedResult = opRes;
  }
  return S_OK;
}

uint32_t TMyArchiveExtractCallback::Verdicts() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FVerdicts;
}

uint32_t TMyArchiveExtractCallback::FailedItem(int32_t& result) const {
  std::lock_guard<std::mutex> lock(FLock);
  result = FFailedResult;
  return FFailed;
}
