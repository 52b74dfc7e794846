// TSevenZip::List and the self-extracting archive test.
#include <new>

#include "BoundLibrary.h"
#include "FileFunctions.h"
#include "FileSystem.h"
#include "ItemReader.h"
#include "Messages.h"
#include "OpenCallback.h"
#include "OutputNames.h"
#include "SetPublisher.h"
#include "SevenZip.h"
#include "SevenZipContext.h"
#include "StreamReader.h"
#include "WidePath.h"

namespace {

// Compared byte for byte against every offset of the search window, and against the bytes at the
// fallback offset.
const uint8_t kSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
// The window runs from this offset over kWindowSize bytes: a match at j = 5 gives SFXOffset
// 0x10005.
constexpr int64_t kWindowStart = 0x10000;
constexpr size_t kWindowSize = 0x14000;

bool IsExeName(const WideString& name) {
  return UpperCaseWide(ExtensionOf(name)) == u".EXE";
}

// Little-endian; a failed or short read yields 0, not an error, so the offsets derived from it
// start from 0.
uint32_t ReadU32(int fd, int64_t offset) {
  uint8_t b[4] = {};
  size_t got = 0;
  if (platform::ReadAt(fd, b, 4, offset, got) != 0 || got < 4) return 0;
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint16_t ReadU16(int fd, int64_t offset) {
  uint8_t b[2] = {};
  size_t got = 0;
  if (platform::ReadAt(fd, b, 2, offset, got) != 0 || got < 2) return 0;
  return uint16_t(b[0] | b[1] << 8);
}

// The raw-data pointer of the section entry after the last one of a PE32 header: where a
// module built for it keeps its archive.
uint32_t SFXFallbackOffset(int fd) {
  uint32_t lfanew = ReadU32(fd, 60);
  // The sums are taken in uint32_t, so an oversized value read from the file wraps rather than
  // growing past 32 bits.
  uint16_t sections = ReadU16(fd, int64_t(uint32_t(lfanew + 6)));
  return ReadU32(fd, int64_t(uint32_t(lfanew + 268 + 40 * uint32_t(sections))));
}

}  // namespace

// A name without the .EXE extension returns false and leaves SFXOffset and SFXFound as they were;
// any other name resets both before the search.
bool TSevenZip::IsSFXArchive(const WideString& fileName) {
  if (!IsExeName(fileName)) return false;
  SFXOffset = 0;
  SFXFound = false;
  platform::UniqueFd fd =
      OpenFileHandle(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (!fd.Valid()) return false;
  // The size is the end offset from a seek with origin 2, cut to 32 bits to match the fallback
  // offset it is compared with.
  uint32_t size = uint32_t(uint64_t(SeekFile64(fd.Get(), 0, 2)));
  std::vector<uint8_t> window(kWindowSize);
  size_t got = 0;
  // A read error ends the test, while a short read only narrows the window searched.
  if (platform::ReadAt(fd.Get(), window.data(), window.size(), kWindowStart, got) != 0) return false;
  // The got >= 6 check keeps got - 6 from wrapping when fewer than six bytes were read.
  for (size_t j = 0; got >= 6 && j <= got - 6; ++j) {
    if (std::equal(kSignature, kSignature + 6, &window[j])) {
      SFXFound = true;
      SFXOffset = kWindowStart + int64_t(j);
      return true;
    }
  }
  uint32_t v = SFXFallbackOffset(fd.Get());
  // An offset equal to the file size has no bytes after it to hold a signature, so it is not read.
  if (v != size) {
    uint8_t head[6];
    if (platform::ReadAt(fd.Get(), head, 6, v, got) == 0 && got == 6 &&
        std::equal(kSignature, kSignature + 6, head)) {
      SFXFound = true;
      SFXOffset = v;
    }
  }
  return SFXFound;
}

// Returns the item count, or -1 after a report; NumberOfFiles stays -1 on each early return.
int32_t TSevenZip::List() {
  // The handler holds the reader until the archive is closed on the way out: the context outlives it.
  TSevenZipContext context(*this);
  // Runs on every return and on a rethrown exception, closing the handler and clearing the cancel
  // request.
  struct CloseOnExit {
    TSevenZip& zip;
    ~CloseOnExit() {
      if (zip.FLibrary->InArchive) zip.FLibrary->InArchive->Close();
      zip.ResetCancel();
    }
  } closeOnExit{*this};

  FileList.Clear();
  NumberOfFiles = -1;
  if (PublishInterrupted()) return -1;
  if (IsExeName(SZFileName)) {
    if (!IsSFXArchive(SZFileName)) {
      ReportError(kErrNotSfxArchive, SZFileName);
      return -1;
    }
  } else {
    SFXFound = false;
  }

  // The handler holds the reader and the callback for as long as it needs them.
  ComPtr<TMyStreamReader> reader(TMyStreamReader::Create(&context, SZFileName));
  // Drops whatever archive the handler held before, so Open starts from a closed handler.
  FLibrary->InArchive->Close();
  ComPtr<TMyArchiveOpenCallback> callback(TMyArchiveOpenCallback::Create(&context));
  HRESULT status = FLibrary->InArchive->Open(static_cast<IInStream*>(reader.Get()), nullptr,
                                             static_cast<IArchiveOpenCallback*>(callback.Get()));
  reader.Reset();
  callback.Reset();
  if (status != S_OK) {
    ReportError(kErrFileNotFound, SZFileName);
    return -1;
  }

  uint32_t count = 0;
  // A failed count is taken as an empty archive: List then returns 0, not -1.
  if (FLibrary->InArchive->GetNumberOfItems(&count) != S_OK) count = 0;
  NumberOfFiles = int32_t(count);
  const TLibraryStrings& strings = LibraryStrings();
  for (uint32_t i = 0; i < count; ++i) {
    const TItemProperties item = ReadItemProperties(
        *FLibrary->InArchive, strings, i,
        kItemPath | kItemSize | kItemPacked | kItemAttributes | kItemCrc | kItemMethod | kItemLastWrite);
    try {
      WideString name = TLibraryStrings::ItemPathFromLibrary(item.Path);
      uint32_t attr = item.Attributes;
      const bool directory = IsFolderAttributes(attr);
      WideString methodText = directory || item.Size == 0 ? WideString(u"None") : item.Method;
      // Folders go into FileList with a trailing backslash, while OnListfile receives the name
      // without it.
      FileList.Add(directory ? WithTrailingBackslash(name) : name);
      FListedTime = item.LastWrite;
      if (OnListfile)
        OnListfile(this, name, int64_t(i), int64_t(item.Size), int64_t(item.Packed),
                   int64_t(attr & ~uint32_t(0x2000)), int64_t(item.Crc), methodText,
                   FileTimeToDate(item.LastWrite, 2));
    } catch (const std::bad_alloc&) {
      throw;  // out of memory is no failing handler: the caller hears of it
    } catch (...) {
      // A failing handler loses only the rest of this item.
    }
  }
  return NumberOfFiles;
}

bool TSevenZip::IsFolderAttributes(int64_t attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
