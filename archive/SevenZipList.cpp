// TSevenZip::List and the self-extracting archive test.
#include <new>

#include "FileFunctions.h"
#include "Messages.h"
#include "OpenCallback.h"
#include "OutputNames.h"
#include "SetPublisher.h"
#include "SevenZip.h"
#include "StreamReader.h"
#include "WidePath.h"
#include "platform/FileSystem.h"

namespace {

const uint8_t kSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
constexpr int64_t kWindowStart = 0x10000;
constexpr size_t kWindowSize = 0x14000;

bool IsExeName(const WideString& name) {
  return UpperCaseWide(ExtensionOf(name)) == u".EXE";
}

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
  uint16_t sections = ReadU16(fd, int64_t(uint32_t(lfanew + 6)));
  return ReadU32(fd, int64_t(uint32_t(lfanew + 268 + 40 * uint32_t(sections))));
}

}  // namespace

bool TSevenZip::IsSFXArchive(const WideString& fileName) {
  if (!IsExeName(fileName)) return false;
  SFXOffset = 0;
  SFXFound = false;
  platform::UniqueFd fd =
      OpenFileHandle(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (!fd.Valid()) return false;
  uint32_t size = uint32_t(uint64_t(SeekFile64(fd.Get(), 0, 2)));
  std::vector<uint8_t> window(kWindowSize);
  size_t got = 0;
  platform::ReadAt(fd.Get(), window.data(), window.size(), kWindowStart, got);
  for (size_t j = 0; got >= 6 && j <= got - 6; ++j) {
    if (std::equal(kSignature, kSignature + 6, &window[j])) {
      SFXFound = true;
      SFXOffset = kWindowStart + int64_t(j);
      return true;
    }
  }
  uint32_t v = SFXFallbackOffset(fd.Get());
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

int32_t TSevenZip::List() {
  struct CloseOnExit {
    TSevenZip& zip;
    ~CloseOnExit() {
      if (zip.FInArchive) zip.FInArchive->Close();
      zip.ResetCancel();
    }
  } closeOnExit{*this};

  FileList.Clear();
  NumberOfFiles = -1;
  // A set whose publish was interrupted is neither old nor new: say so, and change nothing.
  if (const TPublishRecord record = InterruptedPublish(SZFileName); record != TPublishRecord::None) {
    // Another user's record is named: only its owner can say what it is, and the next pack of
    // this name will not act on it either.
    if (record == TPublishRecord::Foreign)
      ReportError(kErrPublishBlocked, PublishRecordName(SZFileName));
    else
      ReportError(kErrPublishInterrupted, SZFileName);
    return -1;
  }
  if (IsExeName(SZFileName)) {
    if (!IsSFXArchive(SZFileName)) {
      ReportError(kErrNotSfxArchive, SZFileName);
      return -1;
    }
  } else {
    SFXFound = false;
  }

  // The handler holds the reader and the callback for as long as it needs them.
  ComPtr<TMyStreamReader> reader(TMyStreamReader::Create(this, SZFileName));
  FInArchive->Close();
  ComPtr<TMyArchiveOpenCallback> callback(TMyArchiveOpenCallback::Create(this));
  HRESULT status = FInArchive->Open(static_cast<IInStream*>(reader.Get()), nullptr,
                                    static_cast<IArchiveOpenCallback*>(callback.Get()));
  reader.Reset();
  callback.Reset();
  if (status != S_OK) {
    ReportError(kErrFileNotFound, SZFileName);
    return -1;
  }

  uint32_t count = 0;
  if (FInArchive->GetNumberOfItems(&count) != S_OK) count = 0;
  NumberOfFiles = int32_t(count);
  const TLibraryStrings& strings = LibraryStrings();
  for (uint32_t i = 0; i < count; ++i) {
    TPropVariant path(strings), size(strings), packed(strings), attributes(strings), crc(strings),
        method(strings), time(strings);
    FInArchive->GetProperty(i, kpidPath, &path.Value);
    FInArchive->GetProperty(i, kpidSize, &size.Value);
    FInArchive->GetProperty(i, kpidPackedSize, &packed.Value);
    FInArchive->GetProperty(i, kpidAttributes, &attributes.Value);
    FInArchive->GetProperty(i, kpidCRC, &crc.Value);
    FInArchive->GetProperty(i, kpidMethod, &method.Value);
    FInArchive->GetProperty(i, kpidLastWriteTime, &time.Value);
    try {
      WideString name = TLibraryStrings::ItemPathFromLibrary(path.AsText());
      uint32_t attr = attributes.AsUInt32();
      bool directory = (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
      WideString methodText = directory || size.AsUInt64() == 0 ? WideString(u"None") : method.AsText();
      FileList.Add(directory ? WithTrailingBackslash(name) : name);
      FListedTime = time.AsFileTime();
      if (OnListfile)
        OnListfile(this, name, int64_t(i), int64_t(size.AsUInt64()), int64_t(packed.AsUInt64()),
                   int64_t(attr & ~uint32_t(0x2000)), int64_t(crc.AsUInt32()), methodText,
                   FileTimeToDate(time.AsFileTime(), 2));
    } catch (const std::bad_alloc&) {
      throw;  // out of memory is no failing handler: the caller hears of it
    } catch (...) {
      // A failing handler loses only the rest of this item.
    }
  }
  return NumberOfFiles;
}
