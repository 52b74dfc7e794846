#include "PackedFileReader.h"

#include <lzma.h>

#include <algorithm>

#include "ComponentContext.h"

TPackedFileReader::TPackedFileReader(IComponentContext* context, const WideString& fileName,
                                     platform::TSiblingFiles* siblings)
    : FContext(context), FName(fileName) {
  // The open also gives the file's status (its size, time and identity): nothing else asks for it.
  FOSError =
      fileName.empty() ? 2 /* ENOENT */
      : siblings != nullptr
          ? uint32_t(siblings->OpenForReading(fileName, FHandle, FOpened))
          : uint32_t(platform::OpenFile(fileName, platform::Access::Read, platform::Disposition::OpenExisting,
                                        platform::Sharing::ShareRead, FHandle, &FOpened));
  FSize = FHandle.Valid() ? FOpened.Size : 0;
}

TPackedFileReader::~TPackedFileReader() {
  ReportReadDone();
  if (FOSError != 0 && FContext != nullptr) FContext->StoreFileError(FOSError, FName);
}

void* TPackedFileReader::FindInterface(const GUID& iid) noexcept {
  if (iid == IID_ISequentialInStream || iid == IID_IInStream) return static_cast<IInStream*>(this);
  if (iid == IID_IStreamGetSize) return static_cast<IStreamGetSize*>(this);
  return nullptr;
}

bool TPackedFileReader::OpenedStatus(platform::FileStatus& status) const {
  if (!FHandle.Valid()) return false;
  status = FOpened;
  return true;
}

HRESULT TPackedFileReader::Read(void* data, uint32_t size, uint32_t* processedSize) noexcept {
  if (processedSize) *processedSize = 0;
  if (!FHandle.Valid()) return S_FALSE;
  // The file is read up to the size it had when it was opened: a file that changed since then
  // (grown, shrunk or rewritten) no longer has the size and time it was opened with, and fails the
  // check of every packed file before publishing. A file must also read exactly that size: where
  // the size is no count of the content (a /proc file says 0, a /sys file 4096, whatever they
  // hold), ending early or holding a byte past it fails the read and the Add, naming the file.
  if (FPos == FSize && size > 0 && !FEndChecked) {
    FEndChecked = true;
    unsigned char past = 0;
    size_t more = 0;
    if (int err = platform::ReadAt(FHandle.Get(), &past, 1, FSize, more)) {
      FOSError = uint32_t(err);
      return S_FALSE;
    }
    if (more != 0) return ReadOtherThanSize();
  }
  const size_t wanted = FPos >= FSize ? 0 : size_t(std::min<int64_t>(FSize - FPos, size));
  size_t got = 0;
  if (int err = wanted == 0 ? 0 : platform::ReadAt(FHandle.Get(), data, wanted, FPos, got)) {
    FOSError = uint32_t(err);
    return S_FALSE;
  }
  if (got < wanted) return ReadOtherThanSize();  // the end came before the size
  if (FPos == FCrcEnd) {
    // Only the verifier, when it listens, takes the CRC: a pack that verifies nothing skips it.
    if (FReadDone) FCrc = lzma_crc32(static_cast<const uint8_t*>(data), got, FCrc);
    if (FHasher) FHasher->Update(data, got);
    FCrcEnd += int64_t(got);
  } else {
    FInOrder = false;
  }
  FPos += int64_t(got);
  if (processedSize) *processedSize = uint32_t(got);
  if (got == 0 && size > 0) ReportReadDone();
  return S_OK;
}

bool TPackedFileReader::ReadsEmpty(const WideString& fileName) {
  platform::UniqueFd file;
  if (platform::OpenFile(fileName, platform::Access::Read, platform::Disposition::OpenExisting,
                         platform::Sharing::ShareRead, file) != 0)
    return true;
  unsigned char first = 0;
  size_t got = 0;
  return platform::ReadAt(file.Get(), &first, 1, 0, got) != 0 || got == 0;
}

HRESULT TPackedFileReader::ReadOtherThanSize() noexcept {
  try {
    if (FContext != nullptr) FContext->StoreSizeMismatch(FName);
  } catch (...) {
    // Without memory for the name the read still fails: the Add does not publish.
  }
  FInOrder = false;  // what was read is no whole file
  return S_FALSE;
}

void TPackedFileReader::SetDigestDone(TDigestDone done) {
  FHasher = std::make_unique<TSha256Hasher>();
  FDigestDone = std::move(done);
}

void TPackedFileReader::ReportReadDone() noexcept {
  const bool whole = FInOrder && FHandle.Valid() && FOSError == 0;
  if (FReadDone) {
    try {
      FReadDone(uint64_t(FCrcEnd), FCrc, whole);
    } catch (...) {
      // Whoever listens then lacks this file's CRC, and decodes it again from the header.
    }
    FReadDone = nullptr;
  }
  if (FDigestDone) {
    try {
      if (whole && FCrcEnd == FSize) FDigestDone(uint64_t(FCrcEnd), FHasher->Final());
    } catch (...) {
      // The file's digest is then not recorded: a later reuse proves it by decoding.
    }
    FDigestDone = nullptr;
  }
}

HRESULT TPackedFileReader::Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) noexcept {
  if (seekOrigin == 0)
    FPos = offset;
  else if (seekOrigin == 1)
    FPos += offset;
  else if (seekOrigin == 2)
    FPos = FSize + offset;
  else
    return S_FALSE;
  if (newPosition) *newPosition = uint64_t(FPos);
  return S_OK;
}

HRESULT TPackedFileReader::GetSize(uint64_t* size) noexcept {
  if (FSize <= 0) return S_FALSE;
  if (size) *size = uint64_t(FSize);
  return S_OK;
}
