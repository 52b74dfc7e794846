/*
 * Serves a source file to the archive handler as a seekable input stream that reads at FPos, so
 * Seek only moves the position. While reads follow one another from the front, it folds them into
 * a running CRC-32 and, when a digest is wanted, a SHA-256; a read anywhere else marks the pass as
 * out of order. At the first empty read, or else at destruction, the size reached, the CRC and
 * whether the pass was whole go to the listeners, each at most once. An OS error goes to the
 * component when the reader is destroyed.
 */
#include "PackedFileReader.h"

#include <lzma.h>

#include "FileFunctions.h"
#include "SevenZip.h"

TPackedFileReader::TPackedFileReader(TSevenZip* component, const WideString& fileName)
    : FComponent(component), FName(fileName) {
  FHandle =
      OpenFileHandle(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr, &FOSError);
  // Seeking to the end gives the size. A handle that did not open leaves the size at 0, which
  // GetSize answers with S_FALSE.
  FSize = FHandle.Valid() ? SeekFile64(FHandle.Get(), 0, 2) : 0;
}

TPackedFileReader::~TPackedFileReader() {
  ReportReadDone();
  if (FOSError != 0 && FComponent != nullptr) FComponent->StoreLastError(FOSError, FName);
}

void* TPackedFileReader::FindInterface(const GUID& iid) noexcept {
  if (iid == IID_ISequentialInStream || iid == IID_IInStream) return static_cast<IInStream*>(this);
  if (iid == IID_IStreamGetSize) return static_cast<IStreamGetSize*>(this);
  return nullptr;
}

bool TPackedFileReader::OpenedStatus(platform::FileStatus& status) const {
  return FHandle.Valid() && platform::StatHandle(FHandle.Get(), status) == 0;
}

HRESULT TPackedFileReader::Read(void* data, uint32_t size, uint32_t* processedSize) noexcept {
  if (processedSize) *processedSize = 0;
  if (!FHandle.Valid()) return S_FALSE;
  size_t got = 0;
  if (int err = platform::ReadAt(FHandle.Get(), data, size, FPos, got)) {
    FOSError = uint32_t(err);
    return S_FALSE;
  }
  // FCrcEnd marks how far the in-order pass reached. A read that starts anywhere else, for example
  // after a Seek back, is not hashed and spoils wholeness for good, since FInOrder is never set
  // back.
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
  // A read that returns nothing when bytes were asked for is the file's end, so the listeners hear
  // at that point rather than at destruction.
  if (got == 0 && size > 0) ReportReadDone();
  return S_OK;
}

void TPackedFileReader::SetDigestDone(TDigestDone done) {
  FHasher = std::make_unique<TSha256Hasher>();
  FDigestDone = std::move(done);
}

void TPackedFileReader::ReportReadDone() noexcept {
  // The CRC stands for the whole file only if every read followed on from the last, the file
  // opened and no read failed.
  const bool whole = FInOrder && FHandle.Valid() && FOSError == 0;
  if (FReadDone) {
    try {
      FReadDone(uint64_t(FCrcEnd), FCrc, whole);
    } catch (...) {
      // Whoever listens then lacks this file's CRC, and decodes it again from the header.
    }
    // Cleared so that the destructor's call does not report a second time.
    FReadDone = nullptr;
  }
  if (FDigestDone) {
    try {
      // The digest also needs the pass to reach the size seen at open, so a file read only in part
      // records none.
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
