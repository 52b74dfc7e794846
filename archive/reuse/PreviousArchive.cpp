#include "PreviousArchive.h"

#include <algorithm>

#include "FileSystem.h"
#include "ItemReader.h"
#include "Messages.h"
#include "OpenCallback.h"
#include "SecondDecoder.h"
#include "WidePath.h"

namespace {

constexpr uint64_t kStartHeaderSize = 32;  // a 7z archive's packed streams follow it, in block order
// The largest dictionary the component writes with (its strongest setting, 2^27 bytes): an item
// declaring more is not one it made, and some readers cannot allocate it.
constexpr uint32_t kMaxToolDictionary = uint32_t(1) << 27;

// The tool's archives hold LZMA, alone or behind a branch filter: the method's last coder is
// LZMA (not LZMA2, PPMd or a copy), and nothing is encrypted.
bool IsToolMethod(const WideString& method) {
  if (method.find(u"7zAES") != WideString::npos) return false;
  const size_t space = method.rfind(u' ');
  const WideString last = space == WideString::npos ? method : method.substr(space + 1);
  return last == u"LZMA" || last.rfind(u"LZMA:", 0) == 0;
}

// A name whose extension is a number is a volume of a set.
bool IsVolumeName(const WideString& name) {
  const WideString ext = ExtensionOf(name);
  return ext.size() > 1 &&
         std::all_of(ext.begin() + 1, ext.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

int TPreviousArchive::Open(CreateObjectFunc createObject, const TLibraryStrings& strings,
                           const WideString& fileName, uint32_t& osError, const WideString* copyNear) {
  Close();
  osError = 0;
  FFileName = fileName;
  if (IsVolumeName(fileName)) return kErrPreviousVolumeSet;
  // The file's status is taken from the descriptor read, never from a second look at the name.
  int err = copyNear != nullptr
                ? platform::CreatePrivateCopy(fileName, *copyNear, FFile, FStatus)
                : platform::OpenFile(fileName, platform::Access::Read, platform::Disposition::OpenExisting,
                                     platform::Sharing::ShareRead, FFile);
  if (err == 0 && copyNear == nullptr) err = platform::StatHandle(FFile.Get(), FStatus);
  platform::FileStatus read;
  if (err == 0) err = platform::StatHandle(FFile.Get(), read);
  if (err != 0) {
    Close();
    osError = uint32_t(err);
    return kErrPreviousNotArchive;
  }
  FSize = uint64_t(read.Size);
  platform::UniqueFd forHandler;
  if (createObject(&CLSID_Format7z, &IID_IInArchive, reinterpret_cast<void**>(FInArchive.Receive())) !=
          S_OK ||
      !FInArchive || platform::DuplicateHandle(FFile.Get(), forHandler) != 0) {
    Close();
    return kErrPreviousNotArchive;
  }
  // A plain file, never a module's tail nor a volume asked for.
  ComPtr<TMyStreamReader> reader(TMyStreamReader::Create(fileName, std::move(forHandler)));
  ComPtr<TMyArchiveOpenCallback> callback(TMyArchiveOpenCallback::Create(nullptr));
  if (FInArchive->Open(static_cast<IInStream*>(reader.Get()), nullptr,
                       static_cast<IArchiveOpenCallback*>(callback.Get())) != S_OK) {
    Close();
    return kErrPreviousNotArchive;
  }
  if (int code = ReadItems(strings, FSize)) {
    Close();
    return code;
  }
  return 0;
}

int TPreviousArchive::ReadItems(const TLibraryStrings& strings, uint64_t fileSize) {
  TPropVariant solid(strings), physical(strings), headers(strings);
  FInArchive->GetArchiveProperty(kpidSolid, &solid.Value);
  FInArchive->GetArchiveProperty(kpidPhySize, &physical.Value);
  FInArchive->GetArchiveProperty(kpidHeadersSize, &headers.Value);
  if (solid.Value.vt == VT_BOOL && solid.Value.boolVal) return kErrPreviousNotReusable;
  // An archive that ends before its file does (a first volume renamed, something appended) is
  // not what the tool publishes.
  if (physical.AsUInt64() != fileSize) return kErrPreviousNotArchive;

  uint32_t count = 0;
  if (FInArchive->GetNumberOfItems(&count) != S_OK) return kErrPreviousNotArchive;
  FItems.assign(count, TPreviousItem{});
  std::vector<uint64_t> blockPacked;  // packed size of each block
  std::vector<uint32_t> blockItems;   // items in each block: one, or the archive is solid
  std::vector<uint32_t> blockOf(count, kNone);
  for (uint32_t i = 0; i < count; ++i) {
    TItemProperties read = ReadItemProperties(
        *FInArchive, strings, i,
        kItemPath | kItemSize | kItemPacked | kItemCrc | kItemMethod | kItemBlock | kItemEncrypted);
    TPreviousItem& item = FItems[i];
    item.Path = std::move(read.Path);
    item.Size = read.Size;
    item.Packed = read.Packed;
    item.Crc = read.Crc;
    item.Method = std::move(read.Method);
    item.HasData = read.HasBlock;
    if (read.Encrypted) return kErrPreviousNotReusable;
    if (!item.HasData) continue;
    if (!IsToolMethod(item.Method)) return kErrPreviousNotReusable;
    item.Reusable = TSecondDecoder::Takes(item.Method, item.X86, item.Dictionary) && item.Dictionary != 0 &&
                    item.Dictionary <= kMaxToolDictionary;
    const uint32_t b = read.Block;
    if (b >= count) return kErrPreviousNotArchive;
    if (b >= blockPacked.size()) blockPacked.resize(b + 1, 0), blockItems.resize(b + 1, 0);
    blockOf[i] = b;
    blockPacked[b] = item.Packed;
    if (++blockItems[b] > 1) return kErrPreviousNotReusable;  // a solid block
  }
  // Packed streams lie in block order right after the start header, and the headers after them.
  std::vector<uint64_t> blockOffset(blockPacked.size(), 0);
  uint64_t at = kStartHeaderSize;
  for (size_t b = 0; b < blockPacked.size(); ++b) blockOffset[b] = at, at += blockPacked[b];
  if (at - kStartHeaderSize + headers.AsUInt64() != fileSize) return kErrPreviousNotArchive;
  for (uint32_t i = 0; i < count; ++i)
    if (blockOf[i] != kNone) FItems[i].Offset = blockOffset[blockOf[i]];
  for (uint32_t i = 0; i < count; ++i) {
    auto [it, added] = FIndexByPath.emplace(FItems[i].Path, i);
    if (!added) it->second = kNone;
  }
  return 0;
}

void TPreviousArchive::CloseHandler() {
  if (FInArchive) FInArchive->Close();
  FInArchive.Reset();
}

void TPreviousArchive::Close() {
  CloseHandler();
  FFile.Reset();
  FSize = 0;
  FItems.clear();
  FIndexByPath.clear();
}

uint32_t TPreviousArchive::IndexOf(const WideString& path) const {
  auto it = FIndexByPath.find(path);
  return it == FIndexByPath.end() ? kNone : it->second;
}

ComPtr<IOutArchive> TPreviousArchive::OutArchive() const {
  ComPtr<IOutArchive> out;
  if (FInArchive) FInArchive->QueryInterface(&IID_IOutArchive, reinterpret_cast<void**>(out.Receive()));
  return out;
}

bool TPreviousArchive::ReadPacked(uint64_t offset, void* data, uint32_t size) const {
  size_t got = 0;
  return FFile.Valid() && platform::ReadAt(FFile.Get(), data, size, int64_t(offset), got) == 0 && got == size;
}

bool TPreviousArchive::HashFile(TSha256& sha) const {
  constexpr uint32_t kChunk = 1 << 20;
  std::vector<uint8_t> buffer(kChunk);
  TSha256Hasher hasher;
  for (uint64_t done = 0; done < FileSize();) {
    const uint32_t n = uint32_t(std::min<uint64_t>(kChunk, FileSize() - done));
    if (!ReadPacked(done, buffer.data(), n)) return false;
    hasher.Update(buffer.data(), n);
    done += n;
  }
  sha = hasher.Final();
  return true;
}

bool TPreviousArchive::Unchanged() const {
  platform::FileStatus now;
  return platform::StatPath(FFileName, now) == 0 && platform::SameFile(now, FStatus);
}
