// Changes to a folder's names: second names (hard links), removals and renames, and flushing them.
#include "FileSystem.h"
#include "FileSystemInternals.h"
#include "Renames.h"
#include "Win32Paths.h"

namespace platform {
namespace {

using win32::kShareAll;
using win32::LastError;
using win32::ScopedHandle;
using win32::WidePath;

}  // namespace

int LinkFile(const std::u16string& existing, const std::u16string& newName) {
  return ::CreateHardLinkW(WidePath(newName).c_str(), WidePath(existing).c_str(), nullptr) ? 0 : LastError();
}

int RemoveFile(const std::u16string& path) {
  return ::DeleteFileW(WidePath(path).c_str()) ? 0 : LastError();
}

int RenameFile(const std::u16string& from, const std::u16string& to, bool replace) {
  if (replace) return win32::MoveReplacing(WidePath(from), WidePath(to));
  return ::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_WRITE_THROUGH) ? 0
                                                                                             : LastError();
}

int SyncFolder(const std::u16string& path) {
  // NTFS journals a folder's entries, and renames here use MOVEFILE_WRITE_THROUGH, which returns
  // only once the rename is on the disk: nothing is left to flush. The folder must exist all the same.
  ScopedHandle h(::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return h.Valid() ? 0 : LastError();
}

}  // namespace platform
