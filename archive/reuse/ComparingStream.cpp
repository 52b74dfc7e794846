#include "ComparingStream.h"

#include <cstring>

TComparingStream::TComparingStream(const WideString& fileName) {
  if (platform::OpenFile(fileName, platform::Access::Read, platform::Disposition::OpenExisting,
                         platform::Sharing::ShareRead, FHandle) != 0)
    FDiffers = true;
  else
    FOpenedKnown = platform::StatHandle(FHandle.Get(), FOpened) == 0;
  if (!FOpenedKnown) FDiffers = true;
}

void* TComparingStream::FindInterface(const GUID& iid) noexcept {
  if (iid == IID_ISequentialOutStream) return static_cast<ISequentialOutStream*>(this);
  return nullptr;
}

HRESULT TComparingStream::Write(const void* data, uint32_t size, uint32_t* processedSize) noexcept {
  // A difference is no failure of the decoder: the item is taken whole, only the verdict changes.
  if (processedSize) *processedSize = size;
  if (!FDiffers && size > 0) {
    try {
      if (FBuffer.size() < size) FBuffer.resize(size);
      size_t got = 0;
      if (platform::ReadAt(FHandle.Get(), FBuffer.data(), size, FPos, got) != 0 || got != size ||
          std::memcmp(FBuffer.data(), data, size) != 0)
        FDiffers = true;
      else
        FHasher.Update(data, size);
    } catch (...) {
      FDiffers = true;
    }
  }
  FPos += size;
  return S_OK;
}

bool TComparingStream::Matched() const {
  if (FDiffers || FPos != FOpened.Size) return false;
  // The file may have grown since it was opened: it must end where the item ended.
  uint8_t extra;
  size_t got = 0;
  return platform::ReadAt(FHandle.Get(), &extra, 1, FPos, got) == 0 && got == 0;
}

bool TComparingStream::OpenedStatus(platform::FileStatus& status) const {
  if (!FOpenedKnown) return false;
  status = FOpened;
  return true;
}
