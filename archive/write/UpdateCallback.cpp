/*
 * Answers the archive handler while it writes a new archive: each item's table entry, properties
 * and path, a reader over each file, progress and the password. Gathering fills the public tables;
 * GetProperty(kpidPath) builds the stored path through ArchivePath and records it in TStoredPaths.
 * GetStream and GetStream2 hand out TPackedFileReader objects on the library's worker thread,
 * making the item current and wiring the verifier and digest callbacks. SetCompleted, on the
 * caller's thread, turns the library's running total into per-file progress under FCurrentLock.
 * Exceptions that event handlers raise in SetCompleted or GetProperty are kept for Add to rethrow;
 * once the handler returns, StoredPaths, OpenedFiles and Digests give what it was handed.
 */
#include "UpdateCallback.h"

#include "ComponentContext.h"
#include "FileSystem.h"
#include "LibraryBinding.h"
#include "Messages.h"
#include "OverlappedVerifier.h"
#include "PackedFileReader.h"
#include "WidePath.h"

namespace {

// Names of Windows programs, which the handler usually puts through the x86 filter: the verifier
// tries that filter first for them (and for files the handler looked into), the other way second.
bool HasExecutableExtension(const WideString& name) {
  // The extension is upper-cased before comparing, so "setup.exe" matches ".EXE".
  const WideString ext = UpperCaseWide(ExtensionOf(name));
  for (const char16_t* e : {u".EXE", u".DLL", u".OCX", u".SFX", u".SYS", u".COM"})
    if (ext == e) return true;
  return false;
}

}  // namespace

// The password is read once, here; with a null context it stays empty and CryptoGetTextPassword2
// reports no password.
TMyArchiveUpdateCallback::TMyArchiveUpdateCallback(IComponentContext* context) : FContext(context) {
  if (FContext != nullptr) FPasswordText = FContext->ArchivePassword();
}

void* TMyArchiveUpdateCallback::FindInterface(const GUID& iid) noexcept {
  if (iid == IID_IProgress || iid == IID_IArchiveUpdateCallback)
    return static_cast<IArchiveUpdateCallback*>(this);
  if (iid == IID_ICryptoGetTextPassword2) return static_cast<ICryptoGetTextPassword2*>(this);
  if (iid == IID_IArchiveUpdateCallbackFile) return static_cast<IArchiveUpdateCallbackFile*>(this);
  return nullptr;
}

HRESULT TMyArchiveUpdateCallback::SetTotal(uint64_t) noexcept {
  return S_OK;
}

HRESULT TMyArchiveUpdateCallback::SetCompleted(const uint64_t* completeValue) noexcept {
  try {
    // A null value counts as no progress: c equals FLastCompleted, so the file position does not
    // grow.
    uint64_t c = completeValue ? *completeValue : FLastCompleted;
    WideString name;
    int64_t size;
    uint64_t filePos;
    bool starting;
    {
      // Whether a file has started, which file it is and how far it got are decided together:
      // a GetStream of the next file on the worker thread falls wholly before or after.
      std::lock_guard<std::mutex> lock(FCurrentLock);
      // starting is read before this call's growth is added. With FLastCompleted 1000, c 1500 and
      // FFilePos 0 the file is reported as starting and FFilePos becomes 500.
      starting = FFilePos == 0;
      name = FCurrentName;
      size = FCurrentSize;
      FFilePos += c - FLastCompleted;
      filePos = FFilePos;
    }
    FLastCompleted = c;
    if (starting) FContext->ReportFile(name, size);
    FContext->ReportProgress(name, int64_t(c), int64_t(filePos));
    // Reporting the failure before returning S_FALSE makes the library stop with the cancel
    // recorded under the current item's name.
    if (FContext->CancelAsked()) {
      FContext->ReportFailure(kErrUserCanceled, name);
      return S_FALSE;
    }
    return S_OK;
  } catch (...) {
    // A handler threw: the library stops here and Add passes the exception on.
    if (!FPendingException) FPendingException = std::current_exception();
    return S_FALSE;
  }
}

HRESULT TMyArchiveUpdateCallback::GetUpdateItemInfo(uint32_t index, int32_t* newData, int32_t* newProperties,
                                                    uint32_t* indexInArchive) noexcept {
  // A reused item keeps the previous archive's packed data; its properties (the time) are new.
  const uint32_t from = index < FReusedFrom.size() ? FReusedFrom[index] : kNotReused;
  if (newData) *newData = from == kNotReused ? 1 : 0;
  if (newProperties) *newProperties = 1;
  if (indexInArchive) *indexInArchive = from;
  return S_OK;
}

WideString TMyArchiveUpdateCallback::ArchivePath(uint32_t index) {
  WideString s = FNames[index];
  const size_t n = FRootDir.size();
  // FRootDir is upper-cased, so only the name's prefix is upper-cased for the comparison. Root
  // "C:\DATA\" and name "c:\data\a.txt" give "a.txt". The rename then applies to the name below
  // the root.
  if (n > 0 && s.size() >= n && UpperCaseWide(s.substr(0, n)) == FRootDir) s.erase(0, n);
  FContext->RenameItem(index, s);
  // Linux names have no drive letters: "a:x" is a name like any other and is stored as it is.
  if (FContext->NamesOnly()) KeepNameOnly(s);
  return s;
}

HRESULT TMyArchiveUpdateCallback::GetProperty(uint32_t index, PROPID propID, PROPVARIANT* value) noexcept {
  try {
    // An index outside the table or a null value gives S_FALSE, not an error code.
    if (index >= FNames.size() || value == nullptr) return S_FALSE;
    switch (propID) {
      case kpidPath: {
        const TLibraryStrings& strings = FContext->Strings();
        const WideString own = ArchivePath(index);
        WideString stored = TLibraryStrings::ItemPathToLibrary(own);
        BSTR path = strings.Alloc(stored);
        // The path is recorded only once it has been allocated, so StoredPaths never holds a path
        // the library did not receive.
        if (path == nullptr) return S_FALSE;
        {
          // StoredPaths is read on another thread after the handler returns, so the record is
          // written under the lock.
          std::lock_guard<std::mutex> lock(FCurrentLock);
          FStoredPaths.Set(FNames, index, own, std::move(stored));
        }
        value->vt = VT_BSTR;
        value->bstrVal = path;
        return S_OK;
      }
      case kpidIsFolder:
        value->vt = VT_BOOL;
        // -1 is VARIANT_TRUE in a PROPVARIANT's boolean.
        value->boolVal = (FAttributes[index] & FILE_ATTRIBUTE_DIRECTORY) ? -1 : 0;
        return S_OK;
      case kpidSize:
        value->vt = VT_UI8;
        value->uhVal = uint64_t(FSizes[index]);
        return S_OK;
      case kpidAttributes:
        value->vt = VT_UI4;
        value->ulVal = FAttributes[index];
        return S_OK;
      case kpidCreationTime:
      case kpidLastAccessTime:
        value->vt = VT_FILETIME;
        // Creation and access times are given as zero, leaving only the last-write time to be
        // stored.
        value->filetime = FILETIME{0, 0};
        return S_OK;
      case kpidLastWriteTime:
        value->vt = VT_FILETIME;
        value->filetime = FFileTimes[index];
        return S_OK;
      case kpidIsAnti:
        value->vt = VT_BOOL;
        value->boolVal = 0;
        return S_OK;
      default:
        return S_FALSE;
    }
  } catch (...) {
    if (!FPendingException) FPendingException = std::current_exception();
    return S_FALSE;
  }
}

HRESULT TMyArchiveUpdateCallback::GetStream(uint32_t index, ISequentialInStream** inStream) noexcept {
  return HandOutReader(index, inStream, true);
}

HRESULT TMyArchiveUpdateCallback::GetStream2(uint32_t index, ISequentialInStream** inStream,
                                             uint32_t notifyOp) noexcept {
  // When the handler only looks at the file's first bytes, progress stays with the current item.
  return HandOutReader(index, inStream, notifyOp != kNotifyOpAnalyze);
}

HRESULT TMyArchiveUpdateCallback::HandOutReader(uint32_t index, ISequentialInStream** inStream,
                                                bool becomesCurrent) noexcept {
  try {
    if (inStream == nullptr) return S_FALSE;
    *inStream = nullptr;
    if (index >= FNames.size()) return S_FALSE;
    bool analyzed = false;
    {
      std::lock_guard<std::mutex> lock(FCurrentLock);
      // FAnalyzed grows lazily to the table's size, so any valid index can be marked.
      if (FAnalyzed.size() < FNames.size()) FAnalyzed.resize(FNames.size());
      if (becomesCurrent) {
        FCurrentName = FNames[index];
        FCurrentSize = FSizes[index];
        // Resetting FFilePos makes the next SetCompleted report this file as starting.
        FFilePos = 0;
        analyzed = FAnalyzed[index];
      } else {
        // An analyze pass only marks the file; the later real stream reads the mark to let the
        // verifier try the x86 filter first.
        FAnalyzed[index] = true;
      }
    }
    TPackedFileReader* reader = TPackedFileReader::Create(FContext, FNames[index], &FSiblings);
    const std::shared_ptr<TOverlappedVerifier> verifier = FVerifier.lock();
    if (becomesCurrent && verifier) {
      // The stream about to be written is this file's: the verifier decodes it as it comes.
      verifier->StreamStarted(index, uint64_t(FSizes[index]),
                              analyzed || HasExecutableExtension(FNames[index]));
      // The callback holds the verifier weakly, so a reader that outlives it does nothing.
      reader->SetReadDone([weak = FVerifier, index](uint64_t size, uint32_t crc, bool whole) {
        if (auto v = weak.lock()) v->StreamRead(index, size, crc, whole);
      });
    }
    if (becomesCurrent && FRecordDigests)
      reader->SetDigestDone([this, index](uint64_t size, const TSha256& sha) {
        // A digest is recorded only when the bytes read equal the gathered size; a file that grew
        // or shrank gets none.
        if (int64_t(size) == FSizes[index]) RecordDigest(index, sha);
      });
    ISequentialInStream* stream = reader;
    // This reference becomes the caller's.
    stream->AddRef();
    platform::FileStatus opened;
    // The opened file's size, time and identity are kept so the new archive can be checked against
    // the file that was actually read.
    if (reader->OpenedStatus(opened)) {
      std::lock_guard<std::mutex> lock(FCurrentLock);
      if (FOpened.size() < FNames.size()) FOpened.resize(FNames.size());
      FOpened[index] = {opened.Size, opened.LastWrite, opened.Device, opened.Inode};
    }
    *inStream = stream;
    return S_OK;
  } catch (...) {
    return S_FALSE;
  }
}

char16_t TMyArchiveUpdateCallback::TStoredPaths::TPath::Unit(size_t i) const {
  // A mapped path is a slice of the component's name, so each unit is translated to the library's
  // form as it is read.
  return Mapped ? TLibraryStrings::LibraryUnit(Text, i) : Text[i];
}

TMyArchiveUpdateCallback::TStoredPaths::TPath TMyArchiveUpdateCallback::TStoredPaths::Path(
    uint32_t index) const {
  // An index past FStart was never asked for and reads as an empty path.
  const uint32_t start = index < FStart.size() ? FStart[index] : kNotAsked;
  if (start == kNotAsked) return {{}, false};
  if (start == kCopied) return {FCopies.at(index), false};
  return {std::u16string_view((*FNames)[index]).substr(start), true};
}

bool TMyArchiveUpdateCallback::TStoredPaths::Equals(uint32_t index, const WideString& path) const {
  const TPath own = Path(index);
  // Both forms have equal length, since Set maps a path only when its two forms do.
  if (own.Text.size() != path.size()) return false;
  for (size_t i = 0; i < path.size(); ++i)
    if (own.Unit(i) != path[i]) return false;
  return true;
}

int TMyArchiveUpdateCallback::TStoredPaths::Compare(uint32_t a, uint32_t b) const {
  const TPath x = Path(a), y = Path(b);
  const size_t n = std::min(x.Text.size(), y.Text.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t u = x.Unit(i), v = y.Unit(i);
    if (u != v) return u < v ? -1 : 1;
  }
  // On a common prefix the shorter path sorts first: "ab" against "abc" gives -1.
  return x.Text.size() < y.Text.size() ? -1 : x.Text.size() > y.Text.size() ? 1 : 0;
}

void TMyArchiveUpdateCallback::TStoredPaths::Set(const TWideStringArray& names, uint32_t index,
                                                 const WideString& own, WideString stored) {
  FNames = &names;
  if (FStart.size() < names.size()) FStart.resize(names.size(), kNotAsked);
  const WideString& name = names[index];
  // The path is tried as the name's tail. Name "C:\DATA\a.txt" (13 units) and own "a.txt" (5) give
  // start 8; the min keeps start at 0 when own is the longer.
  const size_t start = name.size() - std::min(name.size(), own.size());
  // Mapping needs the own form at the name's end, a start below the two sentinel values, and each
  // unit translating to the stored one; otherwise the stored form is copied.
  bool mapped = own.size() == stored.size() && own.size() <= name.size() && start < kCopied &&
                name.compare(start, own.size(), own) == 0;
  for (size_t i = 0; mapped && i < own.size(); ++i)
    mapped = TLibraryStrings::LibraryUnit(own, i) == stored[i];
  if (mapped) {
    FStart[index] = uint32_t(start);
    // A path that maps now drops any copy an earlier Set left for the index.
    FCopies.erase(index);
  } else {
    FStart[index] = kCopied;
    FCopies[index] = std::move(stored);
  }
}

const TMyArchiveUpdateCallback::TStoredPaths& TMyArchiveUpdateCallback::StoredPaths() const {
  std::lock_guard<std::mutex> lock(FCurrentLock);  // orders this thread after the handler's last write
  return FStoredPaths;
}

std::vector<TMyArchiveUpdateCallback::TOpenedFile> TMyArchiveUpdateCallback::OpenedFiles() const {
  std::lock_guard<std::mutex> lock(FCurrentLock);
  return FOpened;
}

void TMyArchiveUpdateCallback::RecordOpened(uint32_t index, const platform::FileStatus& opened) {
  std::lock_guard<std::mutex> lock(FCurrentLock);
  if (FOpened.size() < FNames.size()) FOpened.resize(FNames.size());
  // The index check keeps an index past the table from writing out of range.
  if (index < FOpened.size()) FOpened[index] = {opened.Size, opened.LastWrite, opened.Device, opened.Inode};
}

void TMyArchiveUpdateCallback::RecordDigest(uint32_t index, const TSha256& sha) {
  std::lock_guard<std::mutex> lock(FCurrentLock);
  if (FDigests.size() < FNames.size()) FDigests.resize(FNames.size());
  // Growing to the table's size first lets Digests return one entry per item, empty where no
  // digest was taken.
  if (index < FDigests.size()) FDigests[index] = sha;
}

std::vector<std::optional<TSha256>> TMyArchiveUpdateCallback::Digests() const {
  std::lock_guard<std::mutex> lock(FCurrentLock);
  return FDigests;
}

HRESULT TMyArchiveUpdateCallback::ReportOperation(uint32_t, uint32_t, uint32_t) noexcept {
  return S_OK;
}

HRESULT TMyArchiveUpdateCallback::SetOperationResult(int32_t) noexcept {
  return S_OK;
}

HRESULT TMyArchiveUpdateCallback::CryptoGetTextPassword2(int32_t* passwordIsDefined,
                                                         BSTR* password) noexcept {
  try {
    // An empty password tells the library that none is defined, and no string is allocated.
    if (FPasswordText.empty()) {
      if (passwordIsDefined) *passwordIsDefined = 0;
      return S_OK;
    }
    if (passwordIsDefined) *passwordIsDefined = -1;
    if (password) *password = FContext->Strings().Alloc(FPasswordText);
    return S_OK;
  } catch (...) {
    return S_FALSE;
  }
}
