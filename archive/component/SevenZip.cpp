#include "SevenZip.h"

#include "BoundLibrary.h"
#include "Exceptions.h"
#include "FileFunctions.h"
#include "FileSystem.h"
#include "HeapTrimming.h"
#include "Messages.h"
#include "NativeNames.h"
#include "Resources.h"
#include "ReuseProof.h"

const char* const kBindFailureMessage =
    "Could not load CreateObject function from 7za.dll\r\nPerhaps 7za.dll not found";

namespace {
const char* const kLibraryResource = "7zip_library";
}

TSevenZip::TSevenZip(TComponent* owner) : TComponent(owner) {
  platform::TrimFreedMemory();
  FileList.Clear();
  ResetCancel();
  NumberOfFiles = -1;
  Password.clear();
  SFXModule = u"7z.sfx";
  Bind();
  SetUnicodeFileApiFromPlatform();
}

TSevenZip::~TSevenZip() {
  Release();
  FileList.Clear();
}

void TSevenZip::Bind() {
  const platform::ProgramResource* resource =
      platform::FindProgramResource(kLibraryResource, platform::RT_RCDATA);
  if (resource == nullptr) throw Exception(std::string("Resource ") + kLibraryResource + " not found");
  // Loaded from the resource's bytes into a memory file, which holds the library: no copy of them
  // stays on the heap.
  FLibrary = std::make_unique<TBoundLibrary>();
  auto library = std::make_unique<platform::MemoryLibrary>();
  if (library->Load(resource->Data, size_t(resource->End - resource->Data)))
    FLibrary->Handle = std::move(library);
  if (FLibrary->Handle)
    FLibrary->CreateObject = reinterpret_cast<CreateObjectFunc>(FLibrary->Handle->Symbol("CreateObject"));
  if (!FLibrary->Handle || !FLibrary->CreateObject || !FLibrary->Strings.Resolve(*FLibrary->Handle)) {
    Release();
    throw Exception(kBindFailureMessage);
  }
  // A library that binds but cannot make the 7z handlers is no use: List and Add need both.
  CreateObjectFunc create = FLibrary->CreateObject;
  if (create(&CLSID_Format7z, &IID_IInArchive, reinterpret_cast<void**>(FLibrary->InArchive.Receive())) !=
          S_OK ||
      create(&CLSID_Format7z, &IID_IOutArchive, reinterpret_cast<void**>(FLibrary->OutArchive.Receive())) !=
          S_OK ||
      !FLibrary->InArchive || !FLibrary->OutArchive) {
    Release();
    throw Exception(kBindFailureMessage);
  }
}

void TSevenZip::Release() {
  ClearVolumeNames();
  if (!FLibrary) return;
  FLibrary->InArchive.Reset();  // the handlers' code lives in the library: release them before unloading it
  FLibrary->OutArchive.Reset();
  FLibrary.reset();
}

const TLibraryStrings& TSevenZip::LibraryStrings() const {
  return FLibrary->Strings;
}

void TSevenZip::ClearVolumeNames() {
  for (WideString& name : VolumeNames) name.clear();
  VolumeNames.clear();
}

void TSevenZip::SetSFXCreate(bool value) {
  FSFXCreate = false;
  if (!value) return;
  uint32_t length = OpenedFileSize(SFXModule);
  if (length == 0) return;
  if (FVolumeSize > 0 && int64_t(FVolumeSize) < int64_t(length) + 7) FVolumeSize = int32_t(length + 7);
  SFXOffset = length;
  FSFXCreate = true;
}

void TSevenZip::SetVolumeSize(int32_t value) {
  if (!FSFXCreate) {
    FVolumeSize = value;
    return;
  }
  // Volume 1 must hold the module and the start of the archive, as SetSFXCreate sees to.
  if (value > 0 && int64_t(value) < SFXOffset + 7)
    FVolumeSize = int32_t(uint32_t(uint64_t(SFXOffset + 7)));
  else
    FVolumeSize = value;
}

void TSevenZip::ReportError(int code, const WideString& fileName) {
  FErrCode = code;
  if (OnMessage) OnMessage(this, code, kMessages[code], fileName);
}

WideString TSevenZip::PathFromSystem(const std::string& bytes) {
  return platform::ComponentName(bytes);
}

std::string TSevenZip::PathToSystem(const WideString& path) {
  return platform::NativePath(path);
}

std::string TSevenZip::SystemErrorText(uint32_t code) {
  return platform::ErrorText(int(code));
}
