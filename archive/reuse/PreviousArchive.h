// TPreviousArchive: an archive whose items a new pack may take over unchanged. It is opened on a
// 7z handler object of its own, because the handler copies an item only from the archive that
// the same object opened, and it is checked to be one the tool could have made itself: one file,
// 7z, every item with data LZMA (with or without a branch filter) in a block of its own.
#pragma once

#include <map>
#include <vector>

#include "ItemDigests.h"
#include "LibraryBinding.h"
#include "StreamReader.h"

// An item of the previous archive as reuse needs it; the path in the library's form.
struct TPreviousItem {
  WideString Path;
  uint64_t Size = 0;
  uint64_t Packed = 0;  // packed bytes of its block (the item is alone in it)
  uint64_t Offset = 0;  // where its packed bytes start in the archive file
  uint32_t Crc = 0;
  WideString Method;     // as the handler names it, e.g. "BCJ LZMA:24"
  bool HasData = false;  // a file with bytes, hence a block of its own
  // One the tool itself could have written, so it may be copied into a new archive: LZMA with the
  // default literal and position bits and a dictionary the tool uses at most, alone or behind the
  // x86 filter (X86). Its stream is still to be proven to end where the item does.
  bool Reusable = false;
  bool X86 = false;
  uint32_t Dictionary = 0;  // as declared
};

class TPreviousArchive {
 public:
  TPreviousArchive() = default;
  TPreviousArchive(const TPreviousArchive&) = delete;
  TPreviousArchive& operator=(const TPreviousArchive&) = delete;
  ~TPreviousArchive() { Close(); }

  // Opens fileName with a new 7z handler object and checks it; 0, or the component's message
  // code of the reason (osError set when the file could not be opened at all). With copyNear, the
  // archive is read once into a private copy (an unnamed file near that folder) and everything
  // after, the handler, ReadPacked and the proofs, reads the copy: what another writer of the file
  // does after that cannot reach what is proven and copied.
  [[nodiscard]] int Open(CreateObjectFunc createObject, const TLibraryStrings& strings,
                         const WideString& fileName, uint32_t& osError, const WideString* copyNear = nullptr);
  // Lets the handler go (its file with it); the reader stays open for ReadPacked.
  void CloseHandler();
  // Lets everything go.
  void Close();

  const WideString& FileName() const { return FFileName; }
  const std::vector<TPreviousItem>& Items() const { return FItems; }
  // The index of the item stored under path (library form), or kNone; a path held twice is none.
  uint32_t IndexOf(const WideString& path) const;
  // The object that opened the archive: its writing side copies the archive's items.
  IInArchive* InArchive() const { return FInArchive.Get(); }
  ComPtr<IOutArchive> OutArchive() const;
  // Whether the file under the name is still the one opened (identity, size, times).
  bool Unchanged() const;
  // The file as it was opened (its owner and mode tell who may have written it).
  const platform::FileStatus& Status() const { return FStatus; }
  // Reads size bytes of the archive (its copy) at offset; false on a read error or a short file.
  // Safe from several threads at once.
  bool ReadPacked(uint64_t offset, void* data, uint32_t size) const;
  uint64_t FileSize() const { return FSize; }
  // The SHA-256 of the whole archive as read; false on a read error.
  bool HashFile(TSha256& sha) const;

  static constexpr uint32_t kNone = 0xFFFFFFFFu;

 private:
  // Reads the item table and the layout of the packed streams; 0 or a message code.
  [[nodiscard]] int ReadItems(const TLibraryStrings& strings, uint64_t fileSize);

  WideString FFileName;
  platform::FileStatus FStatus;  // the file when it was opened
  platform::UniqueFd FFile;      // what is read: the file itself or its private copy
  uint64_t FSize = 0;            // of what is read
  ComPtr<IInArchive> FInArchive;
  std::vector<TPreviousItem> FItems;
  std::map<WideString, uint32_t> FIndexByPath;
};
