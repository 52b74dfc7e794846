// Folders: opening them, by path or relative to an open parent, listing them, and their resolved paths.
#include <cerrno>
#include <vector>

#include "FileSystem.h"
#include "FileSystemInternals.h"
#include "NativeNames.h"
#include "Win32Paths.h"

namespace platform {
namespace {

using win32::Describe;
using win32::FdOf;
using win32::FromStatus;
using win32::HandleOf;
using win32::IsLinkReparse;
using win32::kShareAll;
using win32::LastError;
using win32::NsSince1970;
using win32::ScopedHandle;
using win32::WidePath;

// Opens name relative to an open folder, as openat does: the folder is the one the handle holds,
// whatever has become of its path. options: FILE_DIRECTORY_FILE, FILE_OPEN_REPARSE_POINT, ...
int OpenRelative(HANDLE dir, const std::u16string& name, ACCESS_MASK access, ULONG share, ULONG options,
                 HANDLE& out) {
  std::wstring wide;
  for (char16_t c : name)
    wide += c == u'/' ? L'\\' : c == kF05CInName || c == kBackslashInName ? L'\uF05C' : wchar_t(c);
  if (wide == L"..") {
    // The NT namespace has no "..": the folder above the one the handle holds, by its path now.
    std::wstring path;
    if (int err = win32::FinalPath(dir, path)) return err;
    const size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash + 1 == path.size()) return ENOENT;
    path.resize(slash == 2 && path[1] == L':' ? 3 : slash);
    HANDLE h = ::CreateFileW(WidePath(std::u16string(path.begin(), path.end())).c_str(), access, share,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    out = h;
    return 0;
  }
  if (wide.size() * sizeof(wchar_t) > 0xFFFE) return ENAMETOOLONG;
  UNICODE_STRING string;
  string.Buffer = wide.data();
  string.Length = USHORT(wide.size() * sizeof(wchar_t));
  string.MaximumLength = string.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &string, OBJ_CASE_INSENSITIVE, dir, nullptr);
  IO_STATUS_BLOCK io;
  HANDLE h = nullptr;
  const NTSTATUS status = ::NtCreateFile(&h, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, share,
                                         FILE_OPEN, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status < 0) return FromStatus(status);
  out = h;
  return 0;
}

// The status of a folder's entry as its listing gives it, and of a link's target.
int DescribeEntry(HANDLE dir, uint64_t device, const FILE_ID_BOTH_DIR_INFO& e, const std::u16string& name,
                  FileStatus& out) {
  out = FileStatus();
  const bool folder = (e.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out.Kind = folder ? EntryKind::Directory : EntryKind::Regular;
  out.Size = folder ? 0 : e.EndOfFile.QuadPart;
  out.LastWrite = uint64_t(e.LastWriteTime.QuadPart);
  out.Attributes = e.FileAttributes;
  out.Device = device;
  out.Inode = uint64_t(e.FileId.QuadPart);
  out.ChangeNs = NsSince1970(e.ChangeTime.QuadPart);
  // For a reparse point the listing's EaSize is its tag.
  if (!IsLinkReparse(e.FileAttributes, e.EaSize)) return 0;
  HANDLE h = nullptr;
  const int err = OpenRelative(dir, name, FILE_READ_ATTRIBUTES, kShareAll, 0, h);
  if (err == 0) {
    ScopedHandle target(h);
    if (int describeErr = Describe(target.Get(), out, false)) return describeErr;
  } else if (err == ENOENT) {
    out.Kind = EntryKind::DanglingLink;
  } else {
    out.Kind = EntryKind::Unreadable;
    out.Error = err;
  }
  out.Link = true;
  return 0;
}

// The resolved path in the form the layers above compare: UTF-8, "/" between names, no "/" at the
// end ("C:" for a drive's root, "//server/share/..." for a share).
int ComparablePath(HANDLE h, std::string& out) {
  std::wstring final;
  if (int err = win32::FinalPath(h, final)) return err;
  std::string text = NativePath(win32::ComponentFromWide(final.data(), final.size()));
  for (char& c : text)
    if (c == '\\') c = '/';
  while (text.size() > 1 && text.back() == '/' && text != "//") text.pop_back();
  out = std::move(text);
  return 0;
}

}  // namespace

int ListDirectory(const std::u16string& dir,
                  const std::function<bool(const std::u16string& name, const FileStatus& status)>& visit) {
  UniqueFd fd;
  if (int err = OpenDirectory(dir, fd)) return err;
  return ListDirectoryAt(fd.Get(), visit);
}

int OpenDirectory(const std::u16string& path, UniqueFd& out) {
  ScopedHandle h(::CreateFileW(WidePath(path).c_str(),
                               FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                               kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.Valid()) return LastError();
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h.Get(), &info)) return LastError();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  out.Reset(FdOf(h.Release()));
  return 0;
}

int OpenDirectoryAt(int parentFd, const std::u16string& name, UniqueFd& out) {
  // Relative to the parent's handle, as openat is: a parent moved or replaced since it was opened
  // does not redirect the open. A link (junction) is followed, as openat follows a symbolic link.
  HANDLE h = nullptr;
  if (int err =
          OpenRelative(HandleOf(parentFd), name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                       kShareAll, FILE_DIRECTORY_FILE, h))
    return err;
  out.Reset(FdOf(h));
  return 0;
}

int ListDirectoryAt(int dirFd,
                    const std::function<bool(const std::u16string& name, const FileStatus& status)>& visit) {
  const HANDLE dir = HandleOf(dirFd);
  BY_HANDLE_FILE_INFORMATION self;
  if (!::GetFileInformationByHandle(dir, &self)) return LastError();
  // 64 KiB: many entries a call, and within what a network redirector takes in one request.
  std::vector<LONGLONG> buffer(65536 / sizeof(LONGLONG));
  FILE_INFO_BY_HANDLE_CLASS what = FileIdBothDirectoryRestartInfo;  // from the start, each listing
  for (;;) {
    if (!::GetFileInformationByHandleEx(dir, what, buffer.data(), DWORD(buffer.size() * sizeof(LONGLONG)))) {
      const DWORD err = ::GetLastError();
      return err == ERROR_NO_MORE_FILES ? 0 : ErrnoFromWin32(err);
    }
    what = FileIdBothDirectoryInfo;
    const char* at = reinterpret_cast<const char*>(buffer.data());
    for (;;) {
      const auto& e = *reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      const size_t length = e.FileNameLength / sizeof(wchar_t);
      const bool dots = (length == 1 && e.FileName[0] == L'.') ||
                        (length == 2 && e.FileName[0] == L'.' && e.FileName[1] == L'.');
      if (!dots) {
        const std::u16string name = win32::ComponentFromWide(e.FileName, length);
        FileStatus status;
        if (int err = DescribeEntry(dir, self.dwVolumeSerialNumber, e, name, status)) {
          status = FileStatus();
          status.Kind = EntryKind::Unreadable;
          status.Error = err;
        }
        if (!visit(name, status)) return 0;
      }
      if (e.NextEntryOffset == 0) break;
      at += e.NextEntryOffset;
    }
  }
}

int ResolvedPath(const std::u16string& path, std::string& out) {
  ScopedHandle h(::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.Valid()) return LastError();
  return ComparablePath(h.Get(), out);
}

int ResolvedPathAt(int dirFd, const std::u16string& name, std::string& out) {
  HANDLE h = nullptr;
  if (int err = OpenRelative(HandleOf(dirFd), name, FILE_READ_ATTRIBUTES, kShareAll, 0, h)) return err;
  ScopedHandle own(h);
  return ComparablePath(h, out);
}

}  // namespace platform
