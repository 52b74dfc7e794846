/*
 * Gives the gathering, reading and writing objects a narrow view of one TSevenZip. Each getter
 * returns a field of the component or a reference to it. Each report forwards to the component's
 * event or error routine, with the component as the sender. Returned references point into the
 * component, so they change when its fields change and last only as long as it does.
 */
#include "SevenZipContext.h"

#include "SevenZip.h"

const TWideStringArray& TSevenZipContext::Patterns() const {
  return FZip.FileList.FStrings;
}

const TWideStringArray& TSevenZipContext::ExactPaths() const {
  return FZip.ExactFileList.FStrings;
}

const WideString& TSevenZipContext::RootFolder() const {
  return FZip.AddRootDir;
}

bool TSevenZipContext::RecurseFolders() const {
  return FZip.AddOptions.Has(AddOptsEnum::AddRecurseDirs);
}

bool TSevenZipContext::NamesOnly() const {
  return FZip.AddOptions.Has(AddOptsEnum::AddStoreOnlyFilename);
}

bool TSevenZipContext::FollowOutsideLinks() const {
  return FZip.FollowOutsideLinks;
}

const WideString& TSevenZipContext::CompanionSuffix() const {
  return FZip.CompanionSuffix;
}

const WideString& TSevenZipContext::ArchivePassword() const {
  return FZip.Password;
}

bool TSevenZipContext::BehindModule() const {
  return FZip.SFXFound;
}

// SFXOffset is the module length that SetSFXCreate stored from the module's size.
int64_t TSevenZipContext::ModuleLength() const {
  return FZip.SFXOffset;
}

const TLibraryStrings& TSevenZipContext::Strings() const {
  return FZip.LibraryStrings();
}

// An unset event is skipped silently, and the caller cannot tell whether anyone listened.
void TSevenZipContext::ReportFile(const WideString& name, int64_t size) {
  if (FZip.OnAddfile) FZip.OnAddfile(&FZip, name, size);
}

void TSevenZipContext::ReportProgress(const WideString& name, int64_t done, int64_t doneInFile) {
  if (FZip.OnProgress) FZip.OnProgress(&FZip, name, done, doneInFile);
}

void TSevenZipContext::RenameItem(uint32_t index, WideString& path) {
  if (FZip.OnSetAddName) FZip.OnSetAddName(&FZip, index, path);
}

// Returns false only when no handler is set. Otherwise the handler's answer comes back through
// name and cancel.
bool TSevenZipContext::AskForVolume(WideString& name, bool removable, bool& cancel) {
  if (!FZip.OnOpenVolume) return false;
  FZip.OnOpenVolume(name, removable, cancel);
  return true;
}

bool TSevenZipContext::PickVolume(const WideString& title, const WideString& filterDescription,
                                  const WideString& filterPattern, const WideString& initialDir,
                                  WideString& picked) {
  // Returns false when no handler is set or the handler picked nothing.
  return FZip.OnSelectVolume &&
         FZip.OnSelectVolume(title, filterDescription, filterPattern, initialDir, picked);
}

void TSevenZipContext::StoreFileError(uint32_t code, const WideString& fileName) {
  FZip.StoreLastError(code, fileName);
}

void TSevenZipContext::StoreSizeMismatch(const WideString& fileName) {
  FZip.StoreReadOtherThanSize(fileName);
}

void TSevenZipContext::ReportFailure(int code, const WideString& fileName) {
  FZip.ReportError(code, fileName);
}

bool TSevenZipContext::CancelAsked() const {
  return FZip.CancelRequested;
}
