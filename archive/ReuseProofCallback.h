// TReuseProofCallback: what the handler asks while it decodes a share of a previous archive's
// items to prove them equal to files: each item is written into a TComparingStream over its
// file, and its verdict is the handler's result together with the comparison. It fires no events:
// it runs on threads of its own.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "ComparingStream.h"
#include "InterfacedObject.h"

class TReuseProofCallback final : public TInterfacedObject<TReuseProofCallback, IArchiveExtractCallback> {
 public:
  void* FindInterface(const GUID& iid) noexcept;

  HRESULT SetTotal(uint64_t total) noexcept override;
  HRESULT SetCompleted(const uint64_t* completeValue) noexcept override;
  HRESULT GetStream(uint32_t index, ISequentialOutStream** outStream,
                    int32_t askExtractMode) noexcept override;
  HRESULT PrepareOperation(int32_t askExtractMode) noexcept override;
  HRESULT SetOperationResult(int32_t opRes) noexcept override;

  // The verdict on one item: proven equal, the file as the comparison opened it, and the SHA-256
  // of its bytes (when proven).
  struct TVerdict {
    bool Proven = false;
    bool OpenedKnown = false;
    platform::FileStatus Opened;
    TSha256 Digest{};
  };
  // Verdicts by the previous archive's item index; an item missing was not decoded to its end.
  std::map<uint32_t, TVerdict> Verdicts() const;
  uint64_t Completed() const { return FCompleted.load(); }

 private:
  friend class TInterfacedObject<TReuseProofCallback, IArchiveExtractCallback>;
  // files: the file each item is compared with, by item index. stop: set on a cancel; the
  // handler stops at its next report.
  TReuseProofCallback(std::map<uint32_t, WideString> files, const std::atomic<bool>* stop)
      : FFiles(std::move(files)), FStop(stop) {}
  ~TReuseProofCallback() = default;

  const std::map<uint32_t, WideString> FFiles;
  const std::atomic<bool>* FStop;
  std::atomic<uint64_t> FCompleted{0};  // bytes decoded so far
  mutable std::mutex FLock;             // the handler calls from its decoder thread too
  uint32_t FCurrent = 0xFFFFFFFFu;      // the item whose stream was handed out last
  ComPtr<TComparingStream> FStream;     // its comparison
  std::map<uint32_t, TVerdict> FVerdicts;
};
