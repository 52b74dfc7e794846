/*
 * Binds the component to the 7-Zip library, which it copies out of a program resource into a
 * buffer of its own and loads from memory. Bind resolves CreateObject and the library strings,
 * then creates the 7z reading and writing handlers; on any failure it calls Release and throws.
 * Release drops the handlers before unloading the library. The SFX and volume-size setters keep a
 * split first volume at least the module's length plus 7 bytes.
 */
#include "SevenZip.h"

#include <cstring>

#include "Exceptions.h"
#include "FileFunctions.h"
#include "Messages.h"
#include "platform/NativeNames.h"
#include "platform/Resources.h"

// Thrown by Bind for every failure after the resource is found: the load, the CreateObject symbol,
// the strings and the creation of either handler.
const char* const kBindFailureMessage =
    "Could not load CreateObject function from 7za.dll\r\nPerhaps 7za.dll not found";

namespace {
const char* const kLibraryResource = "7zip_library";
}

// The settings are made before Bind, which may throw, so SetUnicodeFileApiFromPlatform runs only
// for a bound library.
TSevenZip::TSevenZip(TComponent* owner) : TComponent(owner) {
  FileList.Clear();
  ResetCancel();
  NumberOfFiles = -1;
  Password.clear();
  SFXModule = u"7z.sfx";
  CreateObjectProc = nullptr;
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
  // The image is copied and kept in LibraryImage until Release, because the library is loaded from
  // that memory.
  LibraryImageSize = int32_t(resource->End - resource->Data);
  LibraryImage = std::make_unique<unsigned char[]>(size_t(LibraryImageSize));
  std::memcpy(LibraryImage.get(), resource->Data, size_t(LibraryImageSize));

  auto library = std::make_unique<platform::MemoryLibrary>();
  // LibraryHandle is set only when Load succeeds, so a failed load leaves it empty and the check
  // below throws.
  if (library->Load(LibraryImage.get(), size_t(LibraryImageSize))) LibraryHandle = std::move(library);
  if (LibraryHandle)
    CreateObjectProc = reinterpret_cast<CreateObjectFunc>(LibraryHandle->Symbol("CreateObject"));
  if (!LibraryHandle || !CreateObjectProc || !FStrings.Resolve(*LibraryHandle)) {
    Release();
    throw Exception(kBindFailureMessage);
  }
  // A library that binds but cannot make the 7z handlers is no use: List and Add need both.
  if (CreateObjectProc(&CLSID_Format7z, &IID_IInArchive, reinterpret_cast<void**>(InArchive.Receive())) !=
          S_OK ||
      CreateObjectProc(&CLSID_Format7z, &IID_IOutArchive, reinterpret_cast<void**>(OutArchive.Receive())) !=
          S_OK ||
      !InArchive || !OutArchive) {
    Release();
    throw Exception(kBindFailureMessage);
  }
}

// A second call finds everything already empty, as when the destructor follows a Bind that
// released and threw.
void TSevenZip::Release() {
  ClearVolumeNames();
  InArchive.Reset();  // the handlers' code lives in the library: release them before unloading it
  OutArchive.Reset();
  if (LibraryImageSize > 0) LibraryImage.reset();
  LibraryImageSize = 0;
  if (LibraryHandle) LibraryHandle.reset();
  CreateObjectProc = nullptr;
}

void TSevenZip::ClearVolumeNames() {
  for (WideString& name : VolumeNames) name.clear();
  VolumeNames.clear();
}

// The flag is cleared first, so a false value or a module of length 0 leaves it off; for example,
// a 200000-byte module with a volume size of 100000 raises the size to 200007 and sets SFXOffset
// to 200000, while size 0 (no split) stays 0.
void TSevenZip::SetSFXCreate(bool value) {
  FSFXCreate = false;
  if (!value) return;
  uint32_t length = OpenedFileSize(SFXModule);
  if (length == 0) return;
  if (FVolumeSize > 0 && int64_t(FVolumeSize) < int64_t(length) + 7) FVolumeSize = int32_t(length + 7);
  SFXOffset = length;
  FSFXCreate = true;
}

// With SFX on, a positive value below SFXOffset + 7 is raised to it; 0 or a negative value is
// kept.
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

// ErrCode is set even when no OnMessage handler is attached.
void TSevenZip::ReportError(int code, const WideString& fileName) {
  ErrCode = code;
  if (OnMessage) OnMessage(this, code, kMessages[code], fileName);
}

WideString TSevenZip::PathFromSystem(const std::string& bytes) {
  return platform::ComponentName(bytes);
}

std::string TSevenZip::PathToSystem(const WideString& path) {
  return platform::NativePath(path);
}
