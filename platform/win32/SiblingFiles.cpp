#include "SiblingFiles.h"

// winternl.h after windows.h: NtCreateFile opens a name relative to an open folder.
#include <windows.h>
#include <winternl.h>

#include <cstdint>

#include "Win32Errors.h"
#include "Win32Paths.h"

namespace platform {

// Why the volume serial number may be taken from the folder: a name opened relative to an open
// folder, with FILE_OPEN_REPARSE_POINT, is an entry of that very folder (whatever its path names
// by now), and an entry that is not a reparse point lies on its folder's volume: another volume
// is reached from a folder only through a reparse point (a mounted folder, a junction or a
// symbolic link), and such an entry is opened by its whole path instead, as the plain functions
// open it, and asked for its own serial number. The folder itself is opened by its path, links
// followed, as the plain functions open the path to the file, and asked for the serial number of
// the volume it lies on. So a file swapped during the job, even for one on another volume through
// a folder replaced by a link, gets the serial number and file index of the file it now is. A
// folder held stays the folder it was when opened, whatever its path names later: a job's readers
// then read (and identify) the files of that folder, and the check before publishing, whose
// threads open their folders anew after packing, finds the name leading elsewhere.
struct TSiblingFiles::TFolder {
  std::wstring Path;  // its whole path ("\\?\C:\a", a drive's root with its "\")
  UniqueFd Handle;    // none when it could not be opened as a folder: its files go by path
  uint64_t Serial = 0;

  // The folder held for a file in folder: the one held already, or folder opened now.
  HANDLE For(const std::wstring& folder);
};

namespace {

using win32::FdOf;
using win32::HandleOf;

// 1970-01-01 00:00 UTC in FILETIME ticks, as FileStatus::ChangeNs counts from it.
constexpr int64_t kUnixEpochTicks = 116444736000000000ll;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The folder and the name of a whole path (as WidePath gives it), when the name can be opened
// relative to the folder: a path on a drive ("\\?\C:\...") with a plain last part. A share's path,
// a device, or a literal "." or ".." goes by its whole path.
bool SplitPath(const std::wstring& wide, std::wstring& folder, std::wstring& name) {
  if (wide.size() < 8 || wide.compare(0, 4, L"\\\\?\\") != 0 || wide[5] != L':' || wide[6] != L'\\')
    return false;
  const size_t slash = wide.find_last_of(L'\\');
  if (slash + 1 == wide.size()) return false;
  name = wide.substr(slash + 1);
  if (name == L"." || name == L"..") return false;
  folder = wide.substr(0, slash == 6 ? 7 : slash);
  return true;
}

// Opens name within the folder held, its own reparse point not followed, and describes it as the
// plain functions do (size, times, attributes, links, file index; the serial number the folder's).
// False, with nothing held open, when the entry is a reparse point or anything else fails: the
// caller then goes by the whole path.
bool OpenWithin(HANDLE folder, uint64_t serial, std::wstring name, ACCESS_MASK access, ULONG share,
                ULONG options, UniqueFd& out, FileStatus& status) {
  if (name.size() * sizeof(wchar_t) > 0xFFFE) return false;
  UNICODE_STRING string;
  string.Buffer = name.data();
  string.Length = USHORT(name.size() * sizeof(wchar_t));
  string.MaximumLength = string.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &string, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io;
  HANDLE h = nullptr;
  if (::NtCreateFile(&h, access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &io, nullptr, 0, share,
                     FILE_OPEN, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr,
                     0) < 0)
    return false;
  UniqueFd own(FdOf(h));
  if (::GetFileType(h) != FILE_TYPE_DISK) return false;
  FILE_ATTRIBUTE_TAG_INFO tag;
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  LARGE_INTEGER index;  // FILE_INTERNAL_INFORMATION
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      !::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) ||
      ::NtQueryInformationFile(h, &io, &index, sizeof index, FileInternalInformation) < 0)
    return false;
  status = FileStatus();
  const bool dir = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.Kind = dir ? EntryKind::Directory : EntryKind::Regular;
  status.Size = dir ? 0 : standard.EndOfFile.QuadPart;
  status.LastWrite = uint64_t(basic.LastWriteTime.QuadPart);
  status.Attributes = basic.FileAttributes;
  status.Device = serial;
  status.Inode = uint64_t(index.QuadPart);
  status.ChangeNs = (basic.ChangeTime.QuadPart - kUnixEpochTicks) * 100;
  status.Links = standard.NumberOfLinks;
  out = std::move(own);
  return true;
}

}  // namespace

HANDLE TSiblingFiles::TFolder::For(const std::wstring& folder) {
  if (folder != Path) {
    // Opened by its path, links followed, and asked for its volume's serial number.
    Path = folder;
    Handle.Reset();
    const HANDLE h = ::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    UniqueFd own(FdOf(h));
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      return nullptr;
    Serial = info.dwVolumeSerialNumber;
    Handle = std::move(own);
  }
  return Handle.Valid() ? HandleOf(Handle.Get()) : nullptr;
}

TSiblingFiles::TSiblingFiles() = default;
TSiblingFiles::~TSiblingFiles() = default;

int TSiblingFiles::OpenForReading(const std::u16string& path, UniqueFd& out, FileStatus& opened) {
  std::wstring folder, name;
  if (SplitPath(win32::WidePath(path), folder, name)) {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FFolder) FFolder = std::make_unique<TFolder>();
    // Access and sharing as OpenFile gives a reader that shares with readers.
    if (const HANDLE held = FFolder->For(folder);
        held != nullptr &&
        OpenWithin(held, FFolder->Serial, name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                   FILE_NON_DIRECTORY_FILE, out, opened))
      return 0;
  }
  return OpenFile(path, Access::Read, Disposition::OpenExisting, Sharing::ShareRead, out, &opened);
}

int TSiblingFiles::Identify(const std::u16string& path, FileStatus& out) {
  std::wstring folder, name;
  if (SplitPath(win32::WidePath(path), folder, name)) {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FFolder) FFolder = std::make_unique<TFolder>();
    // As IdentifyPath opens: attributes only, sharing everything, a folder too.
    UniqueFd file;
    if (const HANDLE held = FFolder->For(folder);
        held != nullptr &&
        OpenWithin(held, FFolder->Serial, name, 0, kShareAll, FILE_OPEN_FOR_BACKUP_INTENT, file, out))
      return 0;
  }
  return IdentifyPath(path, out);
}

}  // namespace platform
