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
  settings.SetProperties(namePointers.data(), valueArray.data(), uint32_t(list.size()));
}

}  // namespace

int32_t TSevenZip::Add() {
  struct ClearCancelOnExit {
    TSevenZip& zip;
    ~ClearCancelOnExit() { zip.ResetCancel(); }
  } clearCancel{*this};

  ResetCancel();
  ComPtr<TMyArchiveUpdateCallback> callback(TMyArchiveUpdateCallback::Create(this));
  AddRootDir = UpperCaseWide(AddRootDir);
  callback->FRootDir = WithTrailingBackslash(AddRootDir);

  TFileGatherer gatherer(*this, *callback);
  gatherer.GatherFileList();
  if (OnPreProgress) OnPreProgress(this, gatherer.TotalSize);

  ComPtr<TMyStreamWriter> writer;
  if (FSFXCreate && PathExists(SFXModule)) {
    SZFileName = ReplaceExtension(SZFileName, u".exe");
    int err = platform::CopyFileExclusive(SFXModule, SZFileName);
    if (err != 0) {
      LastError = uint32_t(err);
      ReportError(kErrCouldNotCreateSfx, SZFileName);
      ClearVolumeNames();  // no stream: nothing of this call was written
      return -1;
    }
    writer = ComPtr<TMyStreamWriter>(TMyStreamWriter::Create(&LastError, SZFileName, NowLocal(),
                                                             FILE_ATTRIBUTE_ARCHIVE, FVolumeSize, true));
  } else {
    writer = ComPtr<TMyStreamWriter>(TMyStreamWriter::Create(&LastError, SZFileName, NowLocal(),
                                                             FILE_ATTRIBUTE_ARCHIVE, FVolumeSize, false));
  }

  ComPtr<ISetProperties> settings;
  if (OutArchive->QueryInterface(&IID_ISetProperties, reinterpret_cast<void**>(settings.Receive())) == S_OK &&
      settings)
    PassSettings(*this, *settings);

  int32_t result;
  if (gatherer.ItemCount > 0) {
    result = OutArchive->UpdateItems(static_cast<IOutStream*>(writer.Get()), gatherer.ItemCount,
                                     static_cast<IArchiveUpdateCallback*>(callback.Get()));
  } else {
    ReportError(kErrNoFilesToAdd, u"");
    result = -1;
  }

  ClearVolumeNames();
  for (const TFiles& volume : writer->Volumes()) VolumeNames.push_back(volume.Name);
  bool abort = writer->AbortPending();
  writer.Reset();  // closes the files and delivers the OS error to LastError
  settings.Reset();
  if (std::exception_ptr pending = callback->PendingException()) std::rethrow_exception(pending);
  if (abort) throw EAbort();
  return result;
}
