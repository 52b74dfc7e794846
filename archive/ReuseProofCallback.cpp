/*
 * Extract callback for one proof share. GetStream hands the handler a comparing stream for each
 * item that has a file, and SetOperationResult turns the handler's result and the comparison into
 * that item's verdict. SetCompleted records progress and answers a stop with E_ABORT. The lock
 * keeps the current item and its stream consistent across the handler's calls.
 */
#include "ReuseProofCallback.h"

void* TReuseProofCallback::FindInterface(const GUID& iid) noexcept {
  if (iid == IID_IProgress || iid == IID_IArchiveExtractCallback)
    return static_cast<IArchiveExtractCallback*>(this);
  return nullptr;
}

HRESULT TReuseProofCallback::SetTotal(uint64_t) noexcept {
  return S_OK;
}

HRESULT TReuseProofCallback::SetCompleted(const uint64_t* completeValue) noexcept {
  if (completeValue) FCompleted.store(*completeValue);
  return FStop->load() ? E_ABORT : S_OK;
}

HRESULT TReuseProofCallback::GetStream(uint32_t index, ISequentialOutStream** outStream,
                                       int32_t askExtractMode) noexcept {
  try {
    if (outStream) *outStream = nullptr;
    if (FStop->load()) return E_ABORT;
    std::lock_guard<std::mutex> lock(FLock);
    FCurrent = index;
    FStream.Reset();
    auto file = FFiles.find(index);
    // An item with no file, or asked for in a mode other than 0, gets no stream. FStream stays
    // empty, so SetOperationResult records nothing for it.
    if (askExtractMode != 0 || file == FFiles.end() || outStream == nullptr) return S_OK;  // not compared
    FStream = ComPtr<TComparingStream>(TComparingStream::Create(file->second));
    ISequentialOutStream* stream = FStream.Get();
    stream->AddRef();
    *outStream = stream;
    return S_OK;
  } catch (...) {
    return E_ABORT;
  }
}

HRESULT TReuseProofCallback::PrepareOperation(int32_t) noexcept {
  return S_OK;
}

HRESULT TReuseProofCallback::SetOperationResult(int32_t opRes) noexcept {
  try {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FStream) return S_OK;
    TVerdict& verdict = FVerdicts[FCurrent];
    // Both a result of 0 and a full match are needed: a data error fails the item even if the
    // bytes compared equal.
    verdict.Proven = opRes == 0 && FStream->Matched();
    verdict.OpenedKnown = FStream->OpenedStatus(verdict.Opened);
    verdict.Digest = FStream->Digest();
    FStream.Reset();
    return S_OK;
  } catch (...) {
    return E_ABORT;
  }
}

std::map<uint32_t, TReuseProofCallback::TVerdict> TReuseProofCallback::Verdicts() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FVerdicts;
}
