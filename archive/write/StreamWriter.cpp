#include "StreamWriter.h"

#include <cerrno>

#include "DateTime.h"
#include "Exceptions.h"
#include "FileFunctions.h"
#include "FileSystem.h"
#include "OutputNames.h"
#include "SetPublisher.h"
#include "WidePath.h"

TMyStreamWriter::TMyStreamWriter(uint32_t* errorTarget, const WideString& archiveName, TDateTime fileDate,
                                 uint32_t fileAttr, int32_t volSize, bool append)
    : FArchiveName(archiveName),
      FFileDate(fileDate),
      FFileAttr(fileAttr),
      FAppend(append),
      FVolSize(uint32_t(volSize)),
      FErrorTarget(errorTarget) {
  try {
    NewVolume();
    FStartPos = FGaplessEnd = FPos;
  } catch (...) {
    Discard();
    DeliverError();  // the half-built writer is gone at once: its error reaches LastError now
    throw;
  }
}

TMyStreamWriter::~TMyStreamWriter() {
  if (!FPublished) Discard();
  DeliverError();
}

void TMyStreamWriter::DeliverError() {
  if (FErrorTarget != nullptr && FOSError != 0) *FErrorTarget = FOSError;
}

void* TMyStreamWriter::FindInterface(const GUID& iid) noexcept {
  if (iid == IID_ISequentialOutStream || iid == IID_IOutStream) return static_cast<IOutStream*>(this);
  return nullptr;
}

WideString TMyStreamWriter::VolumeName(size_t n) const {
  if (FAppend && n == 1) return FArchiveName;
  return FVolSize != 0 ? FArchiveName + u"." + VolumeNumber(uint32_t(n)) : FArchiveName;
}

WideString TMyStreamWriter::FirstUnpublishedName() const {
  return UnpublishedName(VolumeName(1));
}

void TMyStreamWriter::NewVolume() {
  size_t n = FVolumes.size();
  FVolumes.emplace_back();
  TFiles& volume = FVolumes.back();
  volume.Name = VolumeName(n + 1);
  const WideString unpublished = UnpublishedName(volume.Name);
  uint32_t error = 0;
  if (FAppend && n == 0) {
    volume.Handle = OpenFileHandle(unpublished, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FFileAttr, nullptr, &error);
    if (volume.Handle.Valid()) FPos = FMaxPos = SeekFile64(volume.Handle.Get(), 0, 2);
  } else {
    // Created anew: nothing standing under the name is followed or written through. A leftover
    // of a killed job is replaced; one that a running job holds is locked, and the creation fails.
    error = uint32_t(platform::CreateTemporary(unpublished, volume.Handle));
    if (error == 17 /* EEXIST */) FTemporaryTaken = unpublished;
    if (error == EAGAIN || error == EBUSY) FTemporaryBusy = unpublished;
  }
  if (volume.Handle.Valid()) platform::RegisterTemporary(unpublished);
  if (!volume.Handle.Valid()) {
    FVolumes.pop_back();  // nothing of this volume exists to be removed or published
    FOSError = error;
    throw EAbort();
  }
  FOSError = uint32_t(platform::SetLastWriteTime(volume.Handle.Get(), DosTimeToUnix(FFileDate)));
  if (FOSError != 0) throw EAbort();
}

int TMyStreamWriter::Finish() {
  // Writes move a file's time here, unlike a time set through the same handle on Windows: the
  // volumes get their date again once written.
  const int64_t when = DosTimeToUnix(FFileDate);
  for (TFiles& volume : FVolumes) {
    // A replaced file's mode, owner and group stay, so its readers (a web server) still may.
    platform::FileStatus replaced;
    if (!FAppend && platform::InspectName(volume.Name, replaced) == 0 && !replaced.Link &&
        replaced.Kind == platform::EntryKind::Regular)
      platform::TakeOverOwnership(volume.Handle.Get(), volume.Name, replaced);
    if (int err = platform::SetLastWriteTime(volume.Handle.Get(), when)) return err;
    if (int err = platform::SyncFile(volume.Handle.Get())) return err;
    if (int err = platform::ShareLock(volume.Handle)) return err;  // the check reads it
  }
  // A leftover volume past the last would be read as part of the new set when it is checked.
  for (size_t n = FVolumes.size() + 1; FVolSize != 0; ++n) {
    const WideString stale = UnpublishedName(VolumeName(n));
    const int err = platform::RemoveLeftoverTemporary(stale);
    if (err == 2 /* ENOENT */) break;
    if (err != 0) {
      FTemporaryTaken = stale;
      FOSError = uint32_t(err);
      return err;
    }
  }
  return 0;
}

int TMyStreamWriter::AddCompanion(const WideString& publishedName, const std::string& bytes) {
  FCompanions.emplace_back();
  TFiles& companion = FCompanions.back();
  companion.Name = publishedName;
  const WideString unpublished = UnpublishedName(publishedName);
  int err = platform::CreateTemporary(unpublished, companion.Handle);
  if (err != 0) {
    if (err == 17 /* EEXIST */) FTemporaryTaken = unpublished;
    FCompanions.pop_back();
    FOSError = uint32_t(err);
    return err;
  }
  platform::RegisterTemporary(unpublished);
  platform::FileStatus replaced;
  if (platform::InspectName(publishedName, replaced) == 0 && !replaced.Link &&
      replaced.Kind == platform::EntryKind::Regular)
    platform::TakeOverOwnership(companion.Handle.Get(), publishedName, replaced);
  size_t written = 0;
  err = platform::WriteAt(companion.Handle.Get(), bytes.data(), bytes.size(), 0, written);
  if (err == 0) err = platform::SyncFile(companion.Handle.Get());
  if (err == 0) err = platform::ShareLock(companion.Handle);
  if (err != 0) FOSError = uint32_t(err);
  return err;
}

WideString TMyStreamWriter::TargetNotRegular() const {
  for (const std::vector<TFiles>* list : {&FVolumes, &FCompanions})
    for (const TFiles& file : *list) {
      platform::FileStatus existing;
      if (platform::InspectName(file.Name, existing) == 0 &&
          (existing.Link || existing.Kind != platform::EntryKind::Regular))
        return file.Name;
    }
  return WideString();
}

int TMyStreamWriter::Publish(bool noReplace) {
  std::vector<TPublishedFile> files;
  std::vector<WideString> published;
  for (const std::vector<TFiles>* list : {&FVolumes, &FCompanions})
    for (const TFiles& file : *list) {
      files.push_back({UnpublishedName(file.Name), file.Name});
      published.push_back(file.Name);
    }
  // Without replacing, nothing is published while any of the names is taken.
  for (size_t i = 0; noReplace && i < files.size(); ++i) {
    platform::FileStatus existing;
    if (platform::InspectName(files[i].Published, existing) == 0) {
      FOSError = 17;  // EEXIST
      return int(FOSError);
    }
  }
  // Volumes of an earlier, longer set of the same name would read as part of this one.
  std::vector<WideString> leftovers;
  if (FVolSize != 0)
    for (size_t n = FVolumes.size() + 1;; ++n) {
      platform::FileStatus existing;
      if (platform::InspectName(VolumeName(n), existing) != 0) break;
      leftovers.push_back(VolumeName(n));
      if (!FCompanionSuffix.empty()) leftovers.push_back(VolumeName(n) + FCompanionSuffix);
    }
  for (const WideString& name : FWithdrawn) {
    bool made = false;
    for (const TPublishedFile& f : files) made = made || f.Published == name;
    platform::FileStatus existing;
    if (!made && platform::InspectName(name, existing) == 0 && !existing.Link &&
        existing.Kind == platform::EntryKind::Regular)
      leftovers.push_back(name);
  }
  // Nothing of somebody else is replaced or removed (a name taken before the first publish, a
  // volume of a longer set): found before anything is renamed, it fails the publish.
  for (const std::vector<WideString>* names : {&published, &leftovers})
    for (const WideString& name : *names) {
      platform::FileStatus existing;
      if (platform::InspectName(name, existing) == 0 && !platform::BelongsToRightfulOwner(name, existing)) {
        FBlockedBy = name;
        FOSError = 17;  // EEXIST
        return int(FOSError);
      }
    }
  for (const TPublishedFile& f : files) platform::UnregisterTemporary(f.Unpublished);
  int err = 0;
  if (files.size() == 1 && leftovers.empty()) {
    // One file: its rename is the publish, atomic by itself.
    err = platform::RenameFile(files[0].Unpublished, files[0].Published, !noReplace);
    if (err != 0) FBlockedBy = files[0].Published;
    if (err == 0) {
      FPublished = true;
      if (int syncErr = platform::SyncFolder(PathPartOf(FArchiveName))) {
        FOSError = uint32_t(syncErr);
        FFolderNotFlushed = true;
        return syncErr;
      }
      return 0;
    }
  } else {
    // One packer at a time: the job's lock, or one taken for this publish alone.
    TPublishLock own;
    const TPublishLock* lock = FLock;
    if (lock == nullptr || !lock->Covers(FArchiveName)) {
      if (int lockErr = own.Take(FArchiveName)) {
        FBlockedBy = own.Name();
        FOSError = uint32_t(lockErr);
        return lockErr;
      }
      lock = &own;
    }
    bool done = false;
    err = PublishSet(FArchiveName, *lock, files, leftovers, FCompanionSuffix, done, FBlockedBy);
    FPublished = done;
    if (err != 0 && !done && InterruptedPublish(FArchiveName) == TPublishRecord::Own) {
      // The roll-back could not put every previous file back. On Windows a file held open cannot
      // be replaced, and this writer still holds the new files it renamed before the failure:
      // let go of those (their temporary names are gone), the roll-back is completed at once.
      for (std::vector<TFiles>* list : {&FVolumes, &FCompanions})
        for (TFiles& file : *list) {
          platform::FileStatus unpublished;
          if (platform::InspectName(UnpublishedName(file.Name), unpublished) != 0) file.Handle.Reset();
        }
      (void)RepairInterruptedPublish(FArchiveName, *lock);
    }
  }
  if (err != 0) {
    FOSError = uint32_t(err);
    if (FPublished) FFolderNotFlushed = true;
    return err;
  }
  return 0;
}

void TMyStreamWriter::Discard() {
  // Each temporary is removed while its lock is held, so no other job can take it over between.
  for (std::vector<TFiles>* list : {&FVolumes, &FCompanions}) {
    for (TFiles& volume : *list) {
      const WideString unpublished = UnpublishedName(volume.Name);
      // Discarding has no one to report to: a temporary that stays is refused by the next job
      // as one it did not make, and named.
      if (volume.Handle.Valid()) (void)platform::RemoveFile(unpublished);
      platform::UnregisterTemporary(unpublished);
      volume.Handle.Reset();
    }
    list->clear();
  }
}

HRESULT TMyStreamWriter::Write(const void* data, uint32_t size, uint32_t* processedSize) noexcept {
  uint32_t written = 0;
  try {
    if (FPos < 0) {
      FOSError = 22;  // EINVAL: no volume lies before the first
    } else if (FVolSize == 0) {
      size_t count = 0;
      int err = platform::WriteAt(FVolumes[0].Handle.Get(), data, size, FPos, count);
      if (err != 0) FOSError = uint32_t(err);
      written = err != 0 ? 0 : uint32_t(count);
    } else {
      const int64_t v = int64_t(FVolSize);
      if (size > 0)
        while (int64_t(FVolumes.size()) < (FPos + int64_t(size) - 1) / v + 1) NewVolume();
      size_t i = size_t(FPos / v);
      int64_t off = FPos % v;
      const char* bytes = static_cast<const char*>(data);
      while (written < size) {
        int64_t chunk = int64_t(size - written);
        if (off + chunk > v) chunk = v - off;
        size_t count = 0;
        int err = platform::WriteAt(FVolumes[i].Handle.Get(), bytes + written, size_t(chunk), off, count);
        if (err != 0) {
          FOSError = uint32_t(err);
          written = 0;
          break;
        }
        written += uint32_t(count);
        ++i;
        off = 0;
      }
    }
  } catch (...) {
    // A volume could not be made: the handler stops, and Add raises the abort afterwards.
    FAbortPending = true;
    written = 0;
    if (FOSError == 0) FOSError = 12;  // ENOMEM: the table itself could not grow
  }
  if (FPos == FGaplessEnd && written > 0) {
    FGaplessEnd += int64_t(written);
    if (FWrittenObserver) {
      try {
        FWrittenObserver(uint64_t(FGaplessEnd - FStartPos));
      } catch (...) {
        // The observer only follows the writing; losing it costs a later check, not this write.
      }
    }
  }
  FPos += int64_t(written);
  if (FPos > FMaxPos) FMaxPos = FPos;
  if (processedSize) *processedSize = written;
  return FOSError == 0 && !FAbortPending ? S_OK : S_FALSE;
}

HRESULT TMyStreamWriter::Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) noexcept {
  if (seekOrigin == 0)
    FPos = offset;
  else if (seekOrigin == 1)
    FPos += offset;
  else if (seekOrigin == 2)
    FPos = FMaxPos + offset;
  if (FPos > FMaxPos) FMaxPos = FPos;
  if (newPosition) *newPosition = uint64_t(FPos);
  return S_OK;
}

HRESULT TMyStreamWriter::SetSize(uint64_t) noexcept {
  return S_FALSE;
}
