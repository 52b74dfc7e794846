// TSevenZip::Add: gathers the items, prepares the output file and lets the writing handler
// write the archive.
#include <algorithm>
#include <cerrno>
#include <memory>

#include "BoundLibrary.h"
#include "CompressionSettings.h"
#include "DateTime.h"
#include "Exceptions.h"
#include "FileFunctions.h"
#include "FileGathering.h"
#include "FileSystem.h"
#include "ItemDigests.h"
#include "Messages.h"
#include "OutputNames.h"
#include "OverlappedVerifier.h"
#include "PackedFileReader.h"
#include "PublishLock.h"
#include "ReuseProof.h"
#include "SevenZip.h"
#include "SevenZipContext.h"
#include "StreamWriter.h"
#include "UpdateCallback.h"
#include "WidePath.h"

namespace {

// Hands the job's settings to the handler; the handler's status (a refused setting would leave it
// writing another method than the launchers' readers take).
HRESULT PassSettings(const TSevenZip& zip, ISetProperties& settings) {
  const TLibraryStrings& strings = zip.LibraryStrings();
  std::vector<TCompressionSetting> list = BuildCompressionSettings(zip);
  std::vector<TLibraryString> names;
  std::vector<std::unique_ptr<TPropVariant>> values;
  std::vector<const wchar_t*> namePointers;
  std::vector<PROPVARIANT> valueArray;
  for (const TCompressionSetting& s : list) {
    names.emplace_back(strings, strings.Alloc(s.Name));
    values.push_back(std::make_unique<TPropVariant>(strings));
    PROPVARIANT& v = values.back()->Value;
    if (const uint32_t* number = std::get_if<uint32_t>(&s.Value)) {
      v.vt = VT_UI4;
      v.ulVal = *number;
    } else {
      v.vt = VT_BSTR;
      v.bstrVal = strings.Alloc(std::get<WideString>(s.Value));
    }
    namePointers.push_back(names.back().Get());
    valueArray.push_back(v);
  }
  return settings.SetProperties(namePointers.data(), valueArray.data(), uint32_t(list.size()));
}

}  // namespace

int32_t TSevenZip::Add() {
  TResetCancelOnExit resetCancel{*this};
  FReuseFigures = {};
  OutputsLeftOut.clear();
  struct TForgetReuse {
    std::unique_ptr<TReuseState>& Reuse;
    ~TForgetReuse() { Reuse.reset(); }
  } forgetReuse{FReuse};
  FItemsTestedByLibrary = 0;
  FPackedFiles = FPackedBytes = 0;
  FReadOtherThanSize.clear();

  // A cancel that came before the job started (Ctrl+C while it was set up) is kept: it cancels
  // the job at its first report. The context outlives the callback and the readers it hands out.
  TSevenZipContext context(*this);
  ComPtr<TMyArchiveUpdateCallback> callback(TMyArchiveUpdateCallback::Create(&context));
  AddRootDir = UpperCaseWide(AddRootDir);
  callback->FRootDir = WithTrailingBackslash(AddRootDir);
  if (!SettingsInRange()) {
    ClearVolumeNames();
    return -1;
  }
  const bool sfx = FSFXCreate && PathExists(SFXModule);
  if (sfx) SZFileName = ReplaceExtension(SZFileName, u".exe");
  // Held until the writer is gone: its publish, and the removal of what it did not publish.
  TPublishLock lock;
  TFileGatherer gatherer(context, *callback);
  ComPtr<TMyStreamWriter> writer;
  if (!LockTarget(lock) || !PrepareTarget(lock) || !GatherItems(gatherer) ||
      (!ReuseArchive.empty() && !PrepareReuse(*callback, gatherer.ItemCount, sfx)) ||
      !(writer = CreateWriter(sfx))) {
    ClearVolumeNames();
    return -1;
  }
  writer->SetCompanionSuffix(CompanionSuffix);
  writer->SetPublishLock(&lock);
  FPackedBytes = gatherer.TotalSize;
  for (uint32_t i = 0; i < gatherer.ItemCount; ++i)
    FPackedFiles += (callback->FAttributes[i] & FILE_ATTRIBUTE_DIRECTORY) == 0 ? 1 : 0;

  // Items are copied only from the archive that the writing object itself opened.
  ComPtr<IOutArchive> outArchive = FReuse ? FReuse->Previous.OutArchive() : FLibrary->OutArchive;
  std::shared_ptr<TOverlappedVerifier> verifier = StartVerifier(*writer, *callback, gatherer.ItemCount, sfx);
  callback->FRecordDigests = RecordsDigests(sfx);
  int32_t result = WriteArchive(outArchive.Get(), *writer, *callback, gatherer.ItemCount);
  if (verifier) verifier->WriterDone();
  if (FReuse) LetPreviousGo(outArchive);

  ClearVolumeNames();
  bool abort = writer->AbortPending();
  std::exception_ptr pending = callback->PendingException();
  if (result == S_OK && !abort && !pending && FReadOtherThanSize.empty())
    for (uint32_t i = 0; i < gatherer.ItemCount; ++i)
      if (callback->FSizes[i] == 0 && (callback->FAttributes[i] & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
          !TPackedFileReader::ReadsEmpty(callback->FNames[i])) {
        StoreReadOtherThanSize(callback->FNames[i]);
        break;
      }
  if (!FReadOtherThanSize.empty() && !abort && !pending) {
    ReportError(kErrFileChanged, FReadOtherThanSize);
    result = -1;
  }
  if (abort && !writer->TemporaryTaken().empty()) {
    ReportTaken(writer->TemporaryTaken());
    abort = false;
    result = -1;
  } else if (abort && !writer->TemporaryBusy().empty()) {
    ReportBusy(writer->TemporaryBusy());
    abort = false;
    result = -1;
  }
  if (result == S_OK && !abort && !pending)
    result = FinishAndPublish(*writer, *callback, gatherer.ItemCount, sfx, verifier.get());
  // The verifier reads the writer's file: it ends before the writer does.
  writer->SetWrittenObserver(nullptr);
  verifier.reset();
  writer.Reset();  // removes what was not published, and delivers the OS error to FLastError
  if (FErrCode == kErrArchiveBusy) FLastError = 0;  // the other job is what the message names
  if (pending) std::rethrow_exception(pending);
  if (abort) throw EAbort();
  return result;
}

bool TSevenZip::SettingsInRange() {
  // Settings outside their ranges are refused before anything is done: the library takes some of
  // them and fails only once it writes, or writes its default method instead.
  if (LZMAStrength > 27 || (LPPMDsize != 0 && (LPPMDsize < 2 || LPPMDsize > 32)) || LPPMDmem > 31) {
    ReportError(kErrUnsupportedMethod, SZFileName);
    return false;
  }
  return true;
}

bool TSevenZip::GatherItems(TFileGatherer& gatherer) {
  gatherer.ExcludeOutput(SZFileName);
  gatherer.GatherFileList();
  OutputsLeftOut.clear();
  // The lock this job holds is no file of the folder's: not said.
  for (const WideString& name : gatherer.LeftOut)
    if (name != NamePartOf(PublishLockName(SZFileName)))
      OutputsLeftOut.push_back(PathPartOf(SZFileName) + name);
  if (gatherer.Failed()) {
    FLastError = uint32_t(gatherer.FailError);
    ReportError(gatherer.FailCode, gatherer.FailName);
    return false;
  }
  if (OnPreProgress) OnPreProgress(this, gatherer.TotalSize);
  return true;
}

ComPtr<TMyStreamWriter> TSevenZip::CreateWriter(bool sfx) {
  const WideString firstVolume = sfx || FVolumeSize == 0 ? SZFileName : SZFileName + u"." + VolumeNumber(1);
  try {
    if (!sfx)
      return ComPtr<TMyStreamWriter>(TMyStreamWriter::Create(&FLastError, SZFileName, NowLocal(),
                                                             FILE_ATTRIBUTE_ARCHIVE, FVolumeSize, false));
    // The module is copied to the archive's unpublished name and the archive appended to it.
    platform::FileStatus existing;
    const WideString unpublished = UnpublishedName(SZFileName);
    int err = platform::StatPath(SZFileName, existing) == 0
                  ? 17 /* EEXIST */
                  : platform::CopyFileExclusive(SFXModule, unpublished);
    if (err != 0) {
      FLastError = uint32_t(err);
      ReportError(kErrCouldNotCreateSfx, SZFileName);
      return {};
    }
    try {
      return ComPtr<TMyStreamWriter>(TMyStreamWriter::Create(&FLastError, SZFileName, NowLocal(),
                                                             FILE_ATTRIBUTE_ARCHIVE, FVolumeSize, true));
    } catch (...) {
      // The failure rethrown is the one reported; a copy left behind is refused by the next job
      // as a temporary it did not make.
      (void)platform::RemoveFile(unpublished);
      throw;
    }
  } catch (const EAbort&) {
    if (FLastError == EAGAIN || FLastError == EBUSY) {
      // A running job writes the temporary (one that took no lock of the name: an older packer).
      ReportBusy(UnpublishedName(firstVolume));
      FLastError = 0;
      return {};
    }
    if (FLastError == 17 /* EEXIST */) {
      // Something this job did not create stands under the temporary's name: it is left alone.
      ReportTaken(UnpublishedName(firstVolume));
      return {};
    }
    throw;
  }
}

std::shared_ptr<TOverlappedVerifier> TSevenZip::StartVerifier(TMyStreamWriter& writer,
                                                              TMyArchiveUpdateCallback& table,
                                                              uint32_t itemCount, bool sfx) {
  // Verification follows the compression: each item is decoded by the second decoder while the
  // ones after it are compressed. It takes one file of LZMA streams, one per item, each compressed
  // by this job: items copied from a previous archive are proven by their packed bytes instead.
  // Those are the archives that record digests, when the job reuses nothing.
  if (!RecordsDigests(sfx) || FReuse) return nullptr;
  // Following the writer pays when items are large enough to keep the decoder busy between
  // wake-ups; a job of tiny files is decoded after the header, on every core, like a test.
  int64_t files = 0, bytes = 0;
  for (uint32_t i = 0; i < itemCount; ++i)
    if ((table.FAttributes[i] & FILE_ATTRIBUTE_DIRECTORY) == 0 && table.FSizes[i] > 0)
      ++files, bytes += table.FSizes[i];
  constexpr int64_t kFollowFromMeanSize = 16 << 10;
  // The decoder's dictionary is bounded by the handler's: a large item would otherwise have it
  // hold as many of its bytes as liblzma allows, beside the compressor's own memory.
  auto verifier = std::make_shared<TOverlappedVerifier>(
      writer.FirstVolumeHandle(), writer.ArchiveStart(), FCancelRequested,
      bytes >= files * kFollowFromMeanSize, LzmaDictionaryBound(*this));
  verifier->Reserve(size_t(std::count_if(table.FAttributes.begin(), table.FAttributes.end(),
                                         [](uint32_t a) { return (a & FILE_ATTRIBUTE_DIRECTORY) == 0; })));
  writer.SetWrittenObserver([v = verifier.get()](uint64_t frontier) { v->Written(frontier); });
  table.SetVerifier(verifier);
  return verifier;
}

int32_t TSevenZip::WriteArchive(IOutArchive* outArchive, TMyStreamWriter& writer,
                                TMyArchiveUpdateCallback& table, uint32_t itemCount) {
  if (!outArchive) {
    ReportError(kErrPreviousNotArchive, ReuseArchive);
    return -1;
  }
  ComPtr<ISetProperties> settings;
  HRESULT settingsStatus = E_NOINTERFACE;
  if (outArchive->QueryInterface(&IID_ISetProperties, reinterpret_cast<void**>(settings.Receive())) == S_OK &&
      settings)
    settingsStatus = PassSettings(*this, *settings);
  if (settingsStatus != S_OK) {
    // Without its settings the handler would write its own default method: nothing is written.
    ReportError(kErrUnsupportedMethod, SZFileName);
    return -1;
  }
  if (itemCount == 0) {
    ReportError(kErrNoFilesToAdd, u"");
    return -1;
  }
  return outArchive->UpdateItems(static_cast<IOutStream*>(&writer), itemCount,
                                 static_cast<IArchiveUpdateCallback*>(&table));
}

void TSevenZip::LetPreviousGo(ComPtr<IOutArchive>& outArchive) {
  // The handler lets the previous archive go before anything is published over its name.
  outArchive.Reset();
  FReuse->Previous.CloseHandler();
  if (!VerifyBeforePublish) FReuse->Previous.Close();  // verification would read it once more
}

bool TSevenZip::RecordsDigests(bool sfx) const {
  // Only an archive a later Add could reuse, and never the plain text's digests of an encrypted one.
  return VerifyBeforePublish && FVolumeSize == 0 && !sfx && LZMACompressType == TCompressType::LZMA &&
         !AddOptions.Has(AddOptsEnum::AddSolid) && Password.empty();
}

bool TSevenZip::AddDigests(TMyStreamWriter& writer, TItemDigests& digests) {
  const WideString name = DigestsFileName(SZFileName);
  // Bound to the archive's bytes as they are about to be published.
  if (int err = HashOpenFile(writer.FirstVolumeHandle(), digests.ArchiveSize, digests.ArchiveSha)) {
    FLastError = uint32_t(err);
    ReportCompanionFailure(writer, name);
    return false;
  }
  if (writer.AddCompanion(name, digests.Text()) != 0) {
    ReportCompanionFailure(writer, name);
    return false;
  }
  return AddSignature(writer, name);
}

bool TSevenZip::AddSignature(TMyStreamWriter& writer, const WideString& name) {
  if (!OnCompanion || CompanionSuffix.empty()) return true;
  std::string bytes;
  bool made = false;
  try {
    // The file is read under its unpublished name: nothing is published before every part is made.
    made = OnCompanion(this, UnpublishedName(name), name, bytes);
  } catch (...) {
    made = false;
  }
  if (made && writer.AddCompanion(name + CompanionSuffix, bytes) == 0) return true;
  ReportCompanionFailure(writer, name + CompanionSuffix);
  return false;
}

void TSevenZip::ReportCompanionFailure(const TMyStreamWriter& writer, const WideString& name) {
  // A temporary that somebody else planted is named as such, not as a failure to write.
  if (writer.TemporaryTaken().empty())
    ReportError(kErrCouldNotCreateFile, name);
  else
    ReportTaken(writer.TemporaryTaken());
}

WideString TSevenZip::DigestsFileName(const WideString& archiveName) {
  return DigestsName(archiveName);
}

bool TSevenZip::IsDigestsFileName(const WideString& fileName) {
  return !ArchiveOfDigests(fileName).empty();
}

int32_t TSevenZip::FinishAndPublish(TMyStreamWriter& writer, const TMyArchiveUpdateCallback& table,
                                    uint32_t itemCount, bool sfx, TOverlappedVerifier* verifier) {
  // Complete: flushed, checked if asked, and only then published.
  if (int err = writer.Finish()) {
    FLastError = uint32_t(err);
    if (writer.TemporaryTaken().empty())
      ReportError(kErrCouldNotCreateFile, SZFileName);
    else
      ReportTaken(writer.TemporaryTaken());  // a leftover volume past the last, left as it is
    return -1;
  }
  TItemDigests digests;
  const bool withDigests = RecordsDigests(sfx);
  if (VerifyBeforePublish && !VerifyNewArchive(writer.FirstUnpublishedName(), table, itemCount, verifier,
                                               withDigests ? &digests : nullptr))
    return -1;
  for (const TFiles& volume : writer.Volumes())
    if (!AddSignature(writer, volume.Name)) return -1;
  if (withDigests && !AddDigests(writer, digests)) return -1;
  // The companions an earlier publish of this name made and this one does not (a signature of
  // other bytes, the digests of another archive) go with the publish.
  // Digests are named after a single archive: a volume set leaves those of a file of its base name.
  if (FVolumeSize == 0) writer.WithdrawOnPublish(DigestsFileName(SZFileName));
  if (!CompanionSuffix.empty()) {
    if (FVolumeSize == 0) writer.WithdrawOnPublish(DigestsFileName(SZFileName) + CompanionSuffix);
    for (const TFiles& volume : writer.Volumes()) writer.WithdrawOnPublish(volume.Name + CompanionSuffix);
  }
  // What was copied came from a private copy; a previous archive changed since it was read all
  // the same fails the job: somebody else is writing where the release is made.
  if (FReuse && !FReuse->Previous.Unchanged()) {
    ReportError(kErrFileChanged, ReuseArchive);
    return -1;
  }
  const WideString odd = writer.TargetNotRegular();
  if (!odd.empty()) {
    ReportError(kErrTargetNotRegular, odd);
    return -1;
  }
  // A cancel is honoured up to the publish: one taken at the last report (the end of the check)
  // still publishes nothing. Once published, the job has published.
  if (FCancelRequested) {
    ReportError(kErrUserCanceled, SZFileName);
    return -1;
  }
  if (int err = writer.Publish(sfx)) {
    FLastError = uint32_t(err);
    const WideString& blocked = writer.PublishBlockedBy();
    platform::FileStatus blocker;
    if (writer.FolderNotFlushed()) {
      // Published, but a power loss may still bring back the previous archive: said as it is.
      for (const TFiles& volume : writer.Volumes()) VolumeNames.push_back(volume.Name);
      ReportError(kErrPublishedNotFlushed, SZFileName);
    } else if (!blocked.empty() && platform::InspectName(blocked, blocker) == 0 &&
               blocker.Owner != platform::EffectiveUser()) {
      ReportError(kErrPublishBlocked, blocked);  // another user's file, left as it is
    } else {
      ReportError(sfx && err == 17 ? kErrCouldNotCreateSfx : kErrCouldNotCreateFile,
                  blocked.empty() ? SZFileName : blocked);
    }
    return -1;
  }
  for (const TFiles& volume : writer.Volumes()) VolumeNames.push_back(volume.Name);
  return S_OK;
}
