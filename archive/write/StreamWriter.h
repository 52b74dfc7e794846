// TMyStreamWriter: the output stream the handler writes a new archive into. One logical
// stream stored as one file, as numbered volume files (name.001, name.002, ...), or behind the
// bytes of an existing file (a self-extracting module).
//
// Nothing is written under a published name: every volume is written to a hidden sibling (see
// UnpublishedName) and only Publish flushes them and moves them over their published names, so
// a published name always holds a complete archive, the previous one or the new one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "InterfacedObject.h"
#include "OutputNames.h"
#include "PublishLock.h"
#include "VolumeFiles.h"

class TMyStreamWriter final : public TInterfacedObject<TMyStreamWriter, IOutStream> {
 public:
  void* FindInterface(const GUID& iid) noexcept;

  HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) noexcept override;
  HRESULT Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) noexcept override;
  HRESULT SetSize(uint64_t newSize) noexcept override;

  // The volumes by their published names, first volume first.
  const TArrayOfFiles& Volumes() const { return FVolumes; }
  // The unpublished name of volume 1: what a reader opens to check the new archive.
  WideString FirstUnpublishedName() const;
  // Where the archive starts in volume 1 (past a self-extracting module), and volume 1's
  // descriptor, for a reader that follows the writer.
  int64_t ArchiveStart() const { return FStartPos; }
  int FirstVolumeHandle() const { return FVolumes.empty() ? -1 : FVolumes[0].Handle.Get(); }
  // Called after every write with how far the archive is written without a gap (from its start).
  void SetWrittenObserver(std::function<void(uint64_t)> observer) { FWrittenObserver = std::move(observer); }
  // A volume could not be made while the handler wrote; the write failed and Add must abort.
  bool AbortPending() const { return FAbortPending; }

  // After the handler has finished: dates and flushes every volume, lets readers open them
  // (no other writer still can), and removes unpublished
  // volumes past the last one that a killed job of this user left behind. 0 or the OS error;
  // anything else under such a name (another user's file) fails it with EEXIST, left as it is and
  // named by TemporaryTaken.
  [[nodiscard]] int Finish();
  // The lock of the archive's name that the job holds (TPublishLock), which Publish needs; without
  // it, Publish takes the lock for itself. Not owned: it outlives the writer's Publish.
  void SetPublishLock(const TPublishLock* lock) { FLock = lock; }
  // Writes a companion file (a signature) under a hidden name, flushed, to be published with the
  // volumes. 0 or the OS error.
  [[nodiscard]] int AddCompanion(const WideString& publishedName, const std::string& bytes);
  void SetCompanionSuffix(const WideString& suffix) { FCompanionSuffix = suffix; }
  // A file that an earlier publish of this name may have left beside its archive (a signature,
  // the digests): unless this publish makes it again, a regular file of that name is removed with
  // the publish, all or nothing, so it cannot stand beside the new archive as if it belonged to it.
  void WithdrawOnPublish(const WideString& publishedName) { FWithdrawn.push_back(publishedName); }
  // A published name that holds a link, a folder or a device, which publishing must not replace;
  // empty when there is none.
  WideString TargetNotRegular() const;
  // Moves every volume and companion over its published name, all or nothing (see
  // SetPublisher.h), and flushes the folder; removes volumes of an earlier, longer set of the
  // same name, which would otherwise read as part of this one. With noReplace an existing
  // published name fails the publish and is left as it is. A file of anybody but its name's
  // rightful owner under a name the publish would replace or remove fails it with EEXIST, left as it
  // is and named by PublishBlockedBy. 0 or the OS error.
  [[nodiscard]] int Publish(bool noReplace);
  // After a failed Publish: the files were published but the folder could not be flushed.
  bool FolderNotFlushed() const { return FFolderNotFlushed; }
  // A file this job did not create stands under the name of a temporary, one it needs or one it
  // would remove: the name; else empty.
  const WideString& TemporaryTaken() const { return FTemporaryTaken; }
  // A running job (one that took no lock of the name) holds the temporary of a volume this
  // writer needed: the name; else empty.
  const WideString& TemporaryBusy() const { return FTemporaryBusy; }
  // After a failed Publish: the file whose name could not be taken over (another user's file under
  // a published or second name, a record of somebody else); empty when none was to blame.
  const WideString& PublishBlockedBy() const { return FBlockedBy; }
  // Closes and removes this writer's unpublished files; destruction does it unless published.
  void Discard();

 private:
  friend class TInterfacedObject<TMyStreamWriter, IOutStream>;
  // Creates or opens volume 1 at once; throws EAbort when it cannot.
  TMyStreamWriter(uint32_t* errorTarget, const WideString& archiveName, TDateTime fileDate, uint32_t fileAttr,
                  int32_t volSize, bool append);
  ~TMyStreamWriter();

  void NewVolume();  // throws EAbort
  void DeliverError();
  WideString VolumeName(size_t n) const;  // published name of volume n (1-based)

  WideString FArchiveName;  // base of all volume names
  TDateTime FFileDate;      // last-write time given to every volume
  uint32_t FFileAttr;
  bool FAppend;             // volume 1 is an existing (unpublished) file that the stream extends
  uint32_t FVolSize;        // bytes per volume; 0 = one file
  int64_t FPos = 0;         // position in the logical stream
  int64_t FMaxPos = 0;      // furthest position reached; base of seeks from the end
  int64_t FStartPos = 0;    // position of the archive's first byte
  int64_t FGaplessEnd = 0;  // end of the bytes written from FStartPos on without a gap
  std::function<void(uint64_t)> FWrittenObserver;
  uint32_t* FErrorTarget;  // receives FOSError on destruction (the component's LastError)
  uint32_t FOSError = 0;   // last OS error; 0 = none
  bool FAbortPending = false;
  bool FPublished = false;
  bool FFolderNotFlushed = false;
  TArrayOfFiles FVolumes;
  TArrayOfFiles FCompanions;
  std::vector<WideString> FWithdrawn;
  WideString FCompanionSuffix;
  const TPublishLock* FLock = nullptr;  // the job's lock of the archive's name; not owned
  WideString FTemporaryTaken;
  WideString FTemporaryBusy;
  WideString FBlockedBy;
};
