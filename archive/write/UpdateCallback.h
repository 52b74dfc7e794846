// TMyArchiveUpdateCallback: what the handler asks while it writes an archive: each item's
// path and properties, a stream over each file, progress (turned into the component's events
// and its cancel), and the password.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "FileSystem.h"
#include "InterfacedObject.h"
#include "ItemDigests.h"
#include "SiblingFiles.h"

class IComponentContext;
class TOverlappedVerifier;

class TMyArchiveUpdateCallback final
    : public TInterfacedObject<TMyArchiveUpdateCallback, IArchiveUpdateCallback, ICryptoGetTextPassword2,
                               IArchiveUpdateCallbackFile> {
 public:
  void* FindInterface(const GUID& iid) noexcept;

  HRESULT SetTotal(uint64_t total) noexcept override;
  HRESULT SetCompleted(const uint64_t* completeValue) noexcept override;
  HRESULT GetUpdateItemInfo(uint32_t index, int32_t* newData, int32_t* newProperties,
                            uint32_t* indexInArchive) noexcept override;
  HRESULT GetProperty(uint32_t index, PROPID propID, PROPVARIANT* value) noexcept override;
  HRESULT GetStream(uint32_t index, ISequentialInStream** inStream) noexcept override;
  HRESULT SetOperationResult(int32_t operationResult) noexcept override;
  HRESULT CryptoGetTextPassword2(int32_t* passwordIsDefined, BSTR* password) noexcept override;
  HRESULT GetStream2(uint32_t index, ISequentialInStream** inStream, uint32_t notifyOp) noexcept override;
  HRESULT ReportOperation(uint32_t indexType, uint32_t index, uint32_t notifyOp) noexcept override;

  // The item's path as the archive records it, by the root, rename, drive and name rules.
  WideString ArchivePath(uint32_t index);
  // An exception that an event handler raised inside the library's call, for Add to rethrow.
  std::exception_ptr PendingException() const { return FPendingException; }

  // The update item table, filled by gathering; the table index is the library's item index.
  TWideStringArray FNames;
  std::vector<int64_t> FSizes;
  std::vector<FILETIME> FFileTimes;
  std::vector<uint32_t> FAttributes;
  WideString FRootDir;  // upper-cased, ending in "\"; empty for no root
  // Each file's identity when it was gathered, so a file swapped for another (of the same size,
  // or the same time) is never packed in its place.
  struct TFileIdentity {
    bool Known = false;
    uint64_t Device = 0, Inode = 0;
    int64_t ChangeNs = 0;
  };
  std::vector<TFileIdentity> FIdentities;
  // The previous archive's item each table index is copied from, proven equal to the file
  // (kNotReused, or missing: the file is packed as new data).
  static constexpr uint32_t kNotReused = 0xFFFFFFFFu;
  std::vector<uint32_t> FReusedFrom;

  // What the handler was given, for checking the new archive against it: the path handed to
  // the library for each item (empty until asked), and each file's size and last-write time
  // when its reader opened it (size -1 until then).
  struct TOpenedFile {
    int64_t Size = -1;
    uint64_t LastWrite = 0;
    uint64_t Device = 0, Inode = 0;
  };
  // The paths handed to the library. Nearly always a path is the end of its item's name in the
  // component's form (the name below the root), unit for unit as the library's form maps it: it
  // is then kept as where it starts in the name, 4 bytes, and only the others as copies.
  class TStoredPaths {
   public:
    // Whether item index was handed to the library as path (the library's form).
    bool Equals(uint32_t index, const WideString& path) const;
    // The order of two items' paths as the library's forms order them; a path never asked for
    // is empty.
    int Compare(uint32_t a, uint32_t b) const;
    // Records what item index was handed: its path in the component's form and the library's.
    void Set(const TWideStringArray& names, uint32_t index, const WideString& own, WideString stored);

   private:
    static constexpr uint32_t kNotAsked = 0xFFFFFFFFu, kCopied = 0xFFFFFFFEu;
    struct TPath {
      std::u16string_view Text;
      bool Mapped;  // in the component's form: each unit read through LibraryUnit
      char16_t Unit(size_t i) const;
    };
    TPath Path(uint32_t index) const;
    const TWideStringArray* FNames = nullptr;
    std::vector<uint32_t> FStart;
    std::unordered_map<uint32_t, WideString> FCopies;
  };
  // Read once the handler has returned: only its GetProperty calls write them, so they are given
  // as they stand, not copied.
  const TStoredPaths& StoredPaths() const;
  // Told of every file's stream as the handler takes it, and of what its reader read.
  void SetVerifier(std::weak_ptr<TOverlappedVerifier> verifier) { FVerifier = std::move(verifier); }
  std::vector<TOpenedFile> OpenedFiles() const;
  // Records a file that was opened and read outside the handler (to prove it equal to a reused
  // item), so it is checked for changes as a packed file is.
  void RecordOpened(uint32_t index, const platform::FileStatus& opened);
  // Whether each file's SHA-256 is taken as its reader reads it (for the archive's digests).
  bool FRecordDigests = false;
  // The SHA-256 of a file's bytes as they were packed, or as they were proven equal to a reused item.
  void RecordDigest(uint32_t index, const TSha256& sha);
  std::vector<std::optional<TSha256>> Digests() const;

 private:
  friend class TInterfacedObject<TMyArchiveUpdateCallback, IArchiveUpdateCallback, ICryptoGetTextPassword2,
                                 IArchiveUpdateCallbackFile>;
  explicit TMyArchiveUpdateCallback(IComponentContext* context);
  ~TMyArchiveUpdateCallback() = default;

  // A new single-file reader over item index; the item becomes the current one (the one that
  // progress reports count for) unless the handler only looks at it.
  HRESULT HandOutReader(uint32_t index, ISequentialInStream** inStream, bool becomesCurrent) noexcept;

  IComponentContext* FContext;  // the component's, kept by the operation beyond this object
  // GetStream runs on the library's worker thread and SetCompleted on the caller's: the fields
  // they share are guarded.
  mutable std::mutex FCurrentLock;
  TStoredPaths FStoredPaths;
  std::vector<TOpenedFile> FOpened;
  std::vector<std::optional<TSha256>> FDigests;
  WideString FCurrentName;      // stored name of the item whose stream was handed out last
  uint64_t FFilePos = 0;        // growth of the progress value since that stream was handed out
  int64_t FCurrentSize = 0;     // gathered size of that item
  uint64_t FLastCompleted = 0;  // the last progress value the library reported
  WideString FPasswordText;
  std::exception_ptr FPendingException;
  std::weak_ptr<TOverlappedVerifier> FVerifier;
  std::vector<bool> FAnalyzed;        // the handler looked at the file's first bytes (an executable?)
  platform::TSiblingFiles FSiblings;  // opens the readers' files, one after another
};
