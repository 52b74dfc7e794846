// TSevenZip::Add: gathers the items, prepares the output file and lets the writing handler
// write the archive.
#include <memory>

#include "CompressionSettings.h"
#include "DateTime.h"
#include "Exceptions.h"
#include "FileFunctions.h"
#include "FileGathering.h"
#include "Messages.h"
#include "SevenZip.h"
#include "StreamWriter.h"
#include "UpdateCallback.h"
#include "WidePath.h"
#include "platform/FileSystem.h"

namespace {

// Hands the settings list to the handler; its status is not used.
void PassSettings(const TSevenZip& zip, ISetProperties& settings) {
  const TLibraryStrings& strings = zip.LibraryStrings();
  std::vector<TCompressionSetting> list = BuildCompressionSettings(zip);
  // names and values hold what strings allocates for each setting and stay alive until
  // SetProperties returns; namePointers and valueArray are the parallel arrays the handler reads,
  // entry i of each for setting i.
  std::vector<TLibraryString> names;
  std::vector<std::unique_ptr<TPropVariant>> values;
  std::vector<const wchar_t*> namePointers;
  std::vector<PROPVARIANT> valueArray;
  for (const TCompressionSetting& s : list) {
    names.emplace_back(strings, strings.Alloc(s.Name));
    values.push_back(std::make_unique<TPropVariant>(strings));
    PROPVARIANT& v = values.back()->Value;
    // A setting holds either a number, passed as VT_UI4, or text, passed as a BSTR from the
    // library strings.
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
  settings.SetProperties(namePointers.data(), valueArray.data(), uint32_t(list.size()));
}

}  // namespace

int32_t TSevenZip::Add() {
  // The guard clears the cancel flag on every exit from Add, including a thrown exception.
  TResetCancelOnExit resetCancel{*this};

  // Clearing it at the start too means a Cancel made before Add began does not abort it.
  ResetCancel();
  ComPtr<TMyArchiveUpdateCallback> callback(TMyArchiveUpdateCallback::Create(this));
  AddRootDir = UpperCaseWide(AddRootDir);
  callback->FRootDir = WithTrailingBackslash(AddRootDir);

  // SFX output requires both the flag and an existing module; the archive name then takes the
  // extension ".exe".
  const bool sfx = FSFXCreate && PathExists(SFXModule);
  if (sfx) SZFileName = ReplaceExtension(SZFileName, u".exe");

  TFileGatherer gatherer(*this, *callback);
  // The output name is excluded so the archive is never gathered into itself.
  gatherer.ExcludeOutput(SZFileName);
  gatherer.GatherFileList();
  if (gatherer.Failed()) {
    ClearVolumeNames();
    LastError = uint32_t(gatherer.FailError);
    ReportError(gatherer.FailCode, gatherer.FailName);
    return -1;
  }
  if (OnPreProgress) OnPreProgress(this, gatherer.TotalSize);

  ComPtr<TMyStreamWriter> writer;
  if (sfx) {
    // The module is copied to the archive's unpublished name and the archive appended to it.
    platform::FileStatus existing;
    const WideString unpublished = UnpublishedName(SZFileName);
    // A copy left by a killed job would make the exclusive copy fail.
    platform::RemoveFile(unpublished);  // left by a killed job
    // An existing file under SZFileName fails with EEXIST (17), so the module is copied only when
    // no file stands under the published name.
    int err = platform::StatPath(SZFileName, existing) == 0
                  ? 17 /* EEXIST */
                  : platform::CopyFileExclusive(SFXModule, unpublished);
    if (err != 0) {
      LastError = uint32_t(err);
      ReportError(kErrCouldNotCreateSfx, SZFileName);
      ClearVolumeNames();
      return -1;
    }
    try {
      writer = ComPtr<TMyStreamWriter>(TMyStreamWriter::Create(&LastError, SZFileName, NowLocal(),
                                                               FILE_ATTRIBUTE_ARCHIVE, FVolumeSize, true));
    } catch (...) {
      // If the writer cannot be made, the copied module is removed before the exception goes on.
      platform::RemoveFile(unpublished);
      throw;
    }
  } else {
    writer = ComPtr<TMyStreamWriter>(TMyStreamWriter::Create(&LastError, SZFileName, NowLocal(),
                                                             FILE_ATTRIBUTE_ARCHIVE, FVolumeSize, false));
  }

  ComPtr<ISetProperties> settings;
  // Settings are passed only when the handler offers ISetProperties.
  if (OutArchive->QueryInterface(&IID_ISetProperties, reinterpret_cast<void**>(settings.Receive())) == S_OK &&
      settings)
    PassSettings(*this, *settings);

  int32_t result;
  // With no items, UpdateItems is not called and Add reports kErrNoFilesToAdd.
  if (gatherer.ItemCount > 0) {
    result = OutArchive->UpdateItems(static_cast<IOutStream*>(writer.Get()), gatherer.ItemCount,
                                     static_cast<IArchiveUpdateCallback*>(callback.Get()));
  } else {
    ReportError(kErrNoFilesToAdd, u"");
    result = -1;
  }
  settings.Reset();

  ClearVolumeNames();
  // Both are read before publishing: an abort or an exception raised in a callback keeps the
  // archive unpublished even when the handler returned S_OK.
  const bool abort = writer->AbortPending();
  std::exception_ptr pending = callback->PendingException();
  if (result == S_OK && !abort && !pending) {
    // Complete: flushed, checked if asked, and only then published.
    if (int err = writer->Finish()) {
      LastError = uint32_t(err);
      ReportError(kErrCouldNotCreateFile, SZFileName);
      result = -1;
    } else if (VerifyBeforePublish &&
               !VerifyNewArchive(writer->FirstUnpublishedName(), *callback, gatherer.ItemCount)) {
      result = -1;
    } else if (int err = writer->Publish(sfx)) {
      LastError = uint32_t(err);
      ReportError(sfx && err == 17 ? kErrCouldNotCreateSfx : kErrCouldNotCreateFile, SZFileName);
      result = -1;
    } else {
      // VolumeNames is filled only after a successful publish; every other path leaves it empty,
      // since it was cleared above.
      for (const TFiles& volume : writer->Volumes()) VolumeNames.push_back(volume.Name);
    }
  }
  // The reset runs before any rethrow, so the unpublished files are removed however Add ends.
  writer.Reset();  // removes what was not published, and delivers the OS error to LastError
  // A pending exception from a callback takes precedence over an abort.
  if (pending) std::rethrow_exception(pending);
  if (abort) throw EAbort();
  return result;
}
