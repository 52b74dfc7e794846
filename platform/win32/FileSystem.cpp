#include "FileSystem.h"

// winternl.h after windows.h: NtCreateFile opens a name relative to an open folder, the
// counterpart of openat.
#include <windows.h>
#include <winternl.h>
// GetSecurityInfo, SetSecurityInfo
#include <aclapi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <utility>
#include <vector>

#include "NativeNames.h"
#include "Renames.h"
#include "Security.h"
#include "TemporaryRegistry.h"
#include "Win32Errors.h"
#include "Win32Paths.h"

// Positional reads and writes go to ntdll directly: ReadFile and WriteFile given an OVERLAPPED
// (the way to pass them an offset) also post a completion for the handle's port, which under
// wine is a round trip to the wine server on every call, though these handles have no port.
// Without an event or a completion context the call is the read or write alone.
extern "C" NTSTATUS NTAPI NtReadFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID context,
                                     PIO_STATUS_BLOCK io, PVOID buffer, ULONG length, PLARGE_INTEGER offset,
                                     PULONG key);
extern "C" NTSTATUS NTAPI NtWriteFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID context,
                                      PIO_STATUS_BLOCK io, const VOID* buffer, ULONG length,
                                      PLARGE_INTEGER offset, PULONG key);

namespace platform {
namespace {

using win32::FdOf;
using win32::HandleOf;
using win32::WidePath;

// 1970-01-01 00:00 UTC in FILETIME ticks (100 ns since 1601-01-01), the unit of FileStatus::LastWrite.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ESTALE as the layers above compare it (mingw's errno.h has none).
constexpr int kStale = 116;

int LastError() {
  return ErrnoFromWin32(::GetLastError());
}

int FromStatus(NTSTATUS status) {
  return ErrnoFromWin32(::RtlNtStatusToDosError(status));
}

uint64_t Ticks(const FILETIME& t) {
  return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

int64_t NsSince1970(int64_t ticks) {
  return (ticks - int64_t(kUnixEpochTicks)) * 100;
}

// A HANDLE closed however the function that opened it ends.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE h = INVALID_HANDLE_VALUE) : FHandle(h) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() {
    if (Valid()) ::CloseHandle(FHandle);
  }
  bool Valid() const { return FHandle != INVALID_HANDLE_VALUE && FHandle != nullptr; }
  HANDLE Get() const { return FHandle; }
  HANDLE Release() { return std::exchange(FHandle, INVALID_HANDLE_VALUE); }
  void Reset(HANDLE h) {
    if (Valid()) ::CloseHandle(FHandle);
    FHandle = h;
  }

 private:
  HANDLE FHandle;
};

// A reparse point that stands for another name (a symbolic link or a junction). Wine gives no tag
// in listings and marks only its links, symbolic links of the Unix side, as reparse points.
bool IsLinkReparse(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (tag == 0 || IsReparseTagNameSurrogate(tag));
}

// FileStatus of an open file or folder. Security (Owner, Mode) only when asked: it costs a query
// of its own and a listing does not need it.
int Describe(HANDLE h, FileStatus& out, bool security) {
  out = FileStatus();
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    out.Kind = EntryKind::Special;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return LastError();
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return LastError();
  const bool dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out.Kind = dir ? EntryKind::Directory : EntryKind::Regular;
  out.Size = dir ? 0 : int64_t((uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  out.LastWrite = Ticks(info.ftLastWriteTime);
  out.Attributes = info.dwFileAttributes;
  out.Device = info.dwVolumeSerialNumber;
  out.Inode = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out.ChangeNs = NsSince1970(basic.ChangeTime.QuadPart);
  out.Links = info.nNumberOfLinks;
  if (security) win32::DescribeSecurity(h, out.Owner, out.Mode);
  return 0;
}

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

// Whether the name stands for a link itself (not what it leads to).
bool NameIsLink(const std::wstring& wide) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  ::FindClose(find);
  return IsLinkReparse(data.dwFileAttributes, data.dwReserved0);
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

int StatPath(const std::u16string& path, FileStatus& out) {
  const std::wstring wide = WidePath(path);
  ScopedHandle h(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.Valid() && ::GetLastError() == ERROR_ACCESS_DENIED)
    h.Reset(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.Valid()) {
    const int err = LastError();
    if (err != ENOENT || !NameIsLink(wide)) return err;
    // A link whose target is missing: described by the link itself.
    if (int inspectErr = InspectName(path, out)) return inspectErr;
    out.Kind = EntryKind::DanglingLink;
    out.Link = true;
    return 0;
  }
  if (int err = Describe(h.Get(), out, true)) return err;
  out.Link = NameIsLink(wide);
  return 0;
}

int IdentifyPath(const std::u16string& path, FileStatus& out) {
  // No READ_CONTROL and no look at the name itself: the open and the file's information alone.
  ScopedHandle h(::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.Valid()) return LastError();
  return Describe(h.Get(), out, false);
}

int InspectName(const std::u16string& path, FileStatus& out) {
  const std::wstring wide = WidePath(path);
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, nullptr,
                           OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED)
    h = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  ScopedHandle own(h);
  if (int err = Describe(h, out, true)) return err;
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag);
  out.Link = IsLinkReparse(out.Attributes, tag.ReparseTag) || NameIsLink(wide);
  return 0;
}

int StatHandle(int fd, FileStatus& out) {
  return Describe(HandleOf(fd), out, true);
}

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

bool NameMatches(const std::u16string& pattern, const std::u16string& name) {
  if (pattern == u"*.*" || pattern == u"*") return true;
  // Case-insensitive, as the file system compares names.
  std::u16string p = pattern, n = name;
  UpperCaseUnits(p);
  UpperCaseUnits(n);
  size_t pi = 0, ni = 0, starP = std::u16string::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == u'?' || p[pi] == n[ni])) {
      ++pi, ++ni;
    } else if (pi < p.size() && p[pi] == u'*') {
      starP = pi++;
      starN = ni;
    } else if (starP != std::u16string::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  return pi == p.size();
}

int OpenFile(const std::u16string& path, Access access, Disposition disposition, Sharing sharing,
             UniqueFd& out, FileStatus* opened) {
  const DWORD rights = access == Access::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // The share modes give what the POSIX advisory locks give, enforced: with ShareRead others may
  // read but nobody may write while the file is open (nor open it while somebody writes it); an
  // exclusive writer lets only readers in that accept a writer (which a ShareRead reader does
  // not), an exclusive reader nobody. Removing and renaming stay possible, as on POSIX.
  const DWORD share = sharing == Sharing::ShareRead || access == Access::ReadWrite
                          ? FILE_SHARE_READ | FILE_SHARE_DELETE
                          : FILE_SHARE_DELETE;
  const DWORD how = disposition == Disposition::CreateNew      ? CREATE_NEW
                    : disposition == Disposition::CreateAlways ? OPEN_ALWAYS
                                                               : OPEN_EXISTING;
  const std::wstring wide = WidePath(path);
  ScopedHandle h(::CreateFileW(wide.c_str(), rights, share, nullptr, how, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.Valid()) {
    const DWORD err = ::GetLastError();
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder is refused as access denied.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (err == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return EISDIR;
    return ErrnoFromWin32(err);
  }
  if (::GetFileType(h.Get()) != FILE_TYPE_DISK) return EINVAL;  // a pipe or device: never read from it
  // Truncated only once open under its share mode, so a file in use by another writer is left alone.
  if (disposition == Disposition::CreateAlways && !::SetEndOfFile(h.Get())) return LastError();
  if (opened != nullptr) {
    if (int err = Describe(h.Get(), *opened, false)) return err;
  }
  out.Reset(FdOf(h.Release()));
  return 0;
}

namespace {

constexpr NTSTATUS kPending = 0x103;
constexpr NTSTATUS kEndOfFile = NTSTATUS(0xC0000011);

// The status of a transfer once it is over: a handle opened for asynchronous use (none here) would
// answer kPending first.
NTSTATUS Finished(HANDLE h, NTSTATUS status, const IO_STATUS_BLOCK& io) {
  if (status != kPending) return status;
  ::WaitForSingleObject(h, INFINITE);
  return io.Status;
}

}  // namespace

int ReadAt(int fd, void* data, size_t size, int64_t offset, size_t& got) {
  got = 0;
  char* p = static_cast<char*>(data);
  const HANDLE h = HandleOf(fd);
  while (got < size) {
    // Positional: the offset travels with the call, so threads reading one handle do not race
    // for its file pointer.
    LARGE_INTEGER where;
    where.QuadPart = offset + int64_t(got);
    const ULONG chunk = ULONG(std::min<size_t>(size - got, size_t(1) << 30));
    IO_STATUS_BLOCK io = {};
    const NTSTATUS status =
        Finished(h, NtReadFile(h, nullptr, nullptr, nullptr, &io, p + got, chunk, &where, nullptr), io);
    if (status == kEndOfFile) break;
    if (status < 0) return FromStatus(status);
    if (io.Information == 0) break;
    got += size_t(io.Information);
  }
  return 0;
}

int WriteAt(int fd, const void* data, size_t size, int64_t offset, size_t& written) {
  written = 0;
  const char* p = static_cast<const char*>(data);
  const HANDLE h = HandleOf(fd);
  while (written < size) {
    LARGE_INTEGER where;
    where.QuadPart = offset + int64_t(written);
    const ULONG chunk = ULONG(std::min<size_t>(size - written, size_t(1) << 30));
    IO_STATUS_BLOCK io = {};
    const NTSTATUS status =
        Finished(h, NtWriteFile(h, nullptr, nullptr, nullptr, &io, p + written, chunk, &where, nullptr), io);
    if (status < 0) return FromStatus(status);
    if (io.Information == 0) return ENOSPC;
    written += size_t(io.Information);
  }
  return 0;
}

int SeekFile(int fd, int64_t offset, int origin, int64_t& position) {
  const DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance, result;
  distance.QuadPart = offset;
  if (!::SetFilePointerEx(HandleOf(fd), distance, &result, method)) {
    position = -1;
    return LastError();
  }
  position = result.QuadPart;
  return 0;
}

namespace {

// Removes the leftover of this user's own killed job under wide: a regular file, one link, not held
// by a running job (whose writing handle does not let this open in: EBUSY). ENOENT when nothing
// stands there, EEXIST when anything else does.
int RemoveLeftover(const std::wstring& wide) {
  ScopedHandle old(::CreateFileW(wide.c_str(), GENERIC_READ | DELETE | READ_CONTROL,
                                 FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!old.Valid()) return LastError();
  FileStatus st;
  if (int describeErr = Describe(old.Get(), st, true)) return describeErr;
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  ::GetFileInformationByHandleEx(old.Get(), FileAttributeTagInfo, &tag, sizeof tag);
  if (st.Kind != EntryKind::Regular || IsLinkReparse(st.Attributes, tag.ReparseTag) || st.Links != 1 ||
      st.Owner != win32::kOwnerIsMe || NameIsLink(wide))
    return EEXIST;
  // Removed through the handle examined: the very file checked goes, whatever its name holds now.
  FILE_DISPOSITION_INFO remove = {TRUE};
  if (!::SetFileInformationByHandle(old.Get(), FileDispositionInfo, &remove, sizeof remove))
    return LastError();
  return 0;
}

}  // namespace

int CreateTemporary(const std::u16string& path, UniqueFd& out) {
  const std::wstring wide = WidePath(path);
  for (int attempt = 0;; ++attempt) {
    // CREATE_NEW never opens what stands under the name, a link included. Exclusive, as OpenFile
    // gives it to a writer.
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      out.Reset(FdOf(h));
      return 0;
    }
    const int err = LastError();
    if (err != EEXIST || attempt > 0) return err;
    // Something stands under the name. Only a leftover of this user's own killed job is taken
    // away. Anything else stays.
    const int removeErr = RemoveLeftover(wide);
    if (removeErr != 0 && removeErr != ENOENT) return removeErr;
  }
}

int RemoveLeftoverTemporary(const std::u16string& path) {
  return RemoveLeftover(WidePath(path));
}

namespace {

// Whether a file whose owner is ownerSid, under the name wide, belongs to the name's rightful
// owner: this user, the owner of its folder, or anyone when only the folder's owner (with SYSTEM
// and the Administrators) may write into the folder.
bool RightfulOwnerOf(const std::wstring& wide, PSID ownerSid) {
  if (ownerSid != nullptr && win32::IsCurrentUser(ownerSid)) return true;
  const size_t slash = wide.find_last_of(L'\\');
  if (slash == std::wstring::npos) return false;
  ScopedHandle folder(::CreateFileW(wide.substr(0, slash).c_str(), READ_CONTROL, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder.Valid()) return false;
  PSID folderOwner = nullptr;
  PSECURITY_DESCRIPTOR folderDescriptor = nullptr;
  bool rightful = false;
  if (::GetSecurityInfo(folder.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &folderOwner, nullptr,
                        nullptr, nullptr, &folderDescriptor) == ERROR_SUCCESS) {
    rightful = ownerSid != nullptr && folderOwner != nullptr && ::EqualSid(ownerSid, folderOwner);
    ::LocalFree(folderDescriptor);
  }
  if (!rightful) {
    uint32_t owner = 0, mode = 0;
    win32::DescribeSecurity(folder.Get(), owner, mode);
    rightful = mode != 0 && (mode & 022) == 0;
  }
  return rightful;
}

}  // namespace

bool BelongsToRightfulOwner(const std::u16string& path, const FileStatus& status) {
  if (status.Owner == win32::kOwnerIsMe) return true;
  const std::wstring wide = WidePath(path);
  ScopedHandle file(::CreateFileW(wide.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.Valid()) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(file.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  const bool rightful = RightfulOwnerOf(wide, owner);
  ::LocalFree(descriptor);
  return rightful;
}

void TakeOverOwnership(int fd, const std::u16string& path, const FileStatus& replaced) {
  // Windows has no mode: the replaced file's DACL is what its readers (a web server's account)
  // were given, and the new file gets it, protected or inheriting as it was. As on POSIX only
  // from a file of its name's rightful owner (BelongsToRightfulOwner). A file that
  // somebody else may have put under the name gives nothing: the new file keeps the DACL it
  // inherited from its folder.
  const std::wstring wide = WidePath(path);
  ScopedHandle old(::CreateFileW(wide.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!old.Valid()) return;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(old.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return;
  // The owner as the descriptor read now says it (replaced was described before).
  const bool rightful =
      (replaced.Owner == win32::kOwnerIsMe && win32::IsCurrentUser(owner)) || RightfulOwnerOf(wide, owner);
  if (rightful) {
    // The DACL as it stands, inherited entries and protection included: the file is in the same
    // folder, so what it inherited is what the new file inherits. Set on the object as it is
    // (SetKernelObjectSecurity, which wine also takes).
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    SECURITY_DESCRIPTOR copy;
    const SECURITY_DESCRIPTOR_CONTROL kept = SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED;
    ScopedHandle writable(::ReOpenFile(HandleOf(fd), WRITE_DAC | READ_CONTROL, kShareAll, 0));
    if (writable.Valid() && ::InitializeSecurityDescriptor(&copy, SECURITY_DESCRIPTOR_REVISION) &&
        ::SetSecurityDescriptorDacl(&copy, TRUE, dacl, FALSE) &&
        ::SetSecurityDescriptorControl(&copy, kept, SECURITY_DESCRIPTOR_CONTROL(control & kept)))
      ::SetKernelObjectSecurity(writable.Get(), DACL_SECURITY_INFORMATION, &copy);
    // The owner only where this process may give it (with the restore privilege); else it stays.
    ScopedHandle owning(::ReOpenFile(HandleOf(fd), WRITE_OWNER, kShareAll, 0));
    if (owning.Valid())
      ::SetSecurityInfo(owning.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr,
                        nullptr);
  }
  ::LocalFree(descriptor);
}

uint32_t EffectiveUser() {
  return win32::kOwnerIsMe;  // what Owner holds for a file of this user (Security.h)
}

bool WritableOnlyByMe(const FileStatus& status) {
  // Owner and Mode carry the DACL's summary (Security.h): owned by this user, one name, and no
  // entry that lets anybody but this user (or SYSTEM and the Administrators, who can take any
  // file anyway) write. A status from a listing carries none and counts as not ours.
  return !status.Link && status.Kind == EntryKind::Regular && status.Owner == EffectiveUser() &&
         status.Links == 1 && (status.Mode & 022) == 0;
}

int RestrictToOwner(int fd) {
  // A handle of its own with WRITE_DAC: the one given may lack it.
  ScopedHandle writable(::ReOpenFile(HandleOf(fd), WRITE_DAC | READ_CONTROL, kShareAll, 0));
  if (!writable.Valid()) return LastError();
  return win32::RestrictToCurrentUser(writable.Get());
}

int CreateUnnamedFile(const std::u16string& folder, UniqueFd& out) {
  // Windows has no unnamed files: a hidden one under a random name, removed when closed, that
  // nobody else can open (share mode 0) while this process holds it.
  std::vector<std::wstring> places;
  if (!folder.empty()) places.push_back(WidePath(folder));
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  if (n > 0 && n <= MAX_PATH) places.push_back(WidePath(std::u16string(temp, temp + n)));
  std::random_device random;
  int err = ENOENT;
  for (const std::wstring& place : places) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      wchar_t name[40];
      std::swprintf(name, 40, L"\\~patchpacker-%08x%08x.tmp", unsigned(random()), unsigned(random()));
      std::wstring path = place;
      while (!path.empty() && path.back() == L'\\') path.pop_back();
      path += name;
      HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                               nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        out.Reset(FdOf(h));
        return 0;
      }
      err = LastError();
      if (err != EEXIST) break;
    }
  }
  return err;
}

int CreatePrivateCopy(const std::u16string& source, const std::u16string& folder, UniqueFd& copy,
                      FileStatus& sourceStatus) {
  UniqueFd in;
  if (int err = OpenFile(source, Access::Read, Disposition::OpenExisting, Sharing::ShareRead, in)) return err;
  if (int err = StatHandle(in.Get(), sourceStatus)) return err;
  UniqueFd out;
  if (int err = CreateUnnamedFile(folder.empty() ? u"." : folder, out)) return err;
  std::vector<char> buffer(size_t(1) << 20);
  for (int64_t at = 0;;) {
    size_t got = 0, put = 0;
    if (int err = ReadAt(in.Get(), buffer.data(), buffer.size(), at, got)) return err;
    if (got == 0) break;
    if (int err = WriteAt(out.Get(), buffer.data(), got, at, put)) return err;
    at += int64_t(got);
  }
  copy = std::move(out);
  return 0;
}

std::u16string PrivateCopyFolder(const std::u16string& folder) {
  // The hidden copy is made in the folder itself; the temporary folder only where no file can be
  // made there at all, which is no lack of room.
  return folder.empty() ? u"." : folder;
}

bool NameFits(const std::u16string& name) {
  return name.size() <= 255;  // NTFS, FAT32 and exFAT: 255 UTF-16 units a name
}

bool NamesFollowWindowsRules() {
  return true;
}

int DuplicateHandle(int fd, UniqueFd& out) {
  HANDLE dup = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), HandleOf(fd), ::GetCurrentProcess(), &dup, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
    return LastError();
  out.Reset(FdOf(dup));
  return 0;
}

int LinkFile(const std::u16string& existing, const std::u16string& newName) {
  return ::CreateHardLinkW(WidePath(newName).c_str(), WidePath(existing).c_str(), nullptr) ? 0 : LastError();
}

namespace {

TTemporaryRegistry<wchar_t> gTemporaries;

}  // namespace

void RegisterTemporary(const std::u16string& path) {
  gTemporaries.Register(WidePath(path));
}

void UnregisterTemporary(const std::u16string& path) {
  gTemporaries.Unregister(WidePath(path));
}

void RemoveRegisteredTemporaries() noexcept {
  gTemporaries.RemoveAll([](const wchar_t* path) { ::DeleteFileW(path); });
}

int CopyFileExclusive(const std::u16string& source, const std::u16string& target) {
  UniqueFd in;
  if (int err = OpenFile(source, Access::Read, Disposition::OpenExisting, Sharing::ShareRead, in)) return err;
  UniqueFd out;
  if (int err = CreateTemporary(target, out)) return err;
  std::vector<char> buffer(size_t(1) << 16);
  for (int64_t offset = 0;;) {
    size_t got = 0, written = 0;
    int err = ReadAt(in.Get(), buffer.data(), buffer.size(), offset, got);
    if (err == 0 && got > 0) err = WriteAt(out.Get(), buffer.data(), got, offset, written);
    if (err != 0) {
      // No half-copied target is left behind: removed through the handle that made it.
      FILE_DISPOSITION_INFO remove = {TRUE};
      ::SetFileInformationByHandle(HandleOf(out.Get()), FileDispositionInfo, &remove, sizeof remove);
      return err;
    }
    if (got == 0) return 0;
    offset += int64_t(got);
  }
}

int SetLastWriteTime(int fd, int64_t unixSeconds) {
  const uint64_t ticks = uint64_t(unixSeconds * 10000000 + int64_t(kUnixEpochTicks));
  FILETIME when = {DWORD(ticks), DWORD(ticks >> 32)};
  return ::SetFileTime(HandleOf(fd), nullptr, nullptr, &when) ? 0 : LastError();
}

int RemoveFile(const std::u16string& path) {
  return ::DeleteFileW(WidePath(path).c_str()) ? 0 : LastError();
}

int RenameFile(const std::u16string& from, const std::u16string& to, bool replace) {
  if (replace) return win32::MoveReplacing(WidePath(from), WidePath(to));
  return ::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_WRITE_THROUGH) ? 0
                                                                                             : LastError();
}

int ShareLock(UniqueFd& fd) {
  // A share mode is fixed when a file is opened: the file is opened anew for reading with the
  // share mode of ShareRead. Its data is flushed first, as the writing handle is given up. In
  // between, a handle that asks for no data access holds the file (it conflicts with no share
  // mode); a writer that comes in then makes the new open fail (EBUSY), as another lock would.
  const HANDLE writer = HandleOf(fd.Get());
  if (!::FlushFileBuffers(writer) && ::GetLastError() != ERROR_ACCESS_DENIED) return LastError();
  ScopedHandle bridge(::ReOpenFile(writer, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, 0));
  if (!bridge.Valid()) return LastError();
  fd.Reset();
  const HANDLE reader = ::ReOpenFile(bridge.Get(), GENERIC_READ | FILE_WRITE_ATTRIBUTES | READ_CONTROL,
                                     FILE_SHARE_READ | FILE_SHARE_DELETE, 0);
  if (reader == INVALID_HANDLE_VALUE) return LastError();
  fd.Reset(FdOf(reader));
  return 0;
}

int SyncFile(int fd) {
  // A handle without write access (after ShareLock, which flushed) has nothing of its own to flush.
  if (::FlushFileBuffers(HandleOf(fd)) || ::GetLastError() == ERROR_ACCESS_DENIED) return 0;
  return LastError();
}

int SyncFolder(const std::u16string& path) {
  // NTFS journals a folder's entries, and renames here use MOVEFILE_WRITE_THROUGH, which returns
  // only once the rename is on the disk: nothing is left to flush. The folder must exist all the same.
  ScopedHandle h(::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return h.Valid() ? 0 : LastError();
}

bool IsRemovableDevice(const std::u16string& path, const std::string& /*blockDevices: POSIX only*/) {
  const std::wstring wide = WidePath(path);
  std::wstring root(wide.size() + 2, L'\0');
  if (!::GetVolumePathNameW(wide.c_str(), root.data(), DWORD(root.size()))) return false;
  return ::GetDriveTypeW(root.c_str()) == DRIVE_REMOVABLE;
}

int64_t NowUnixSeconds() {
  return int64_t(::time(nullptr));
}

namespace {

SYSTEMTIME SystemTimeOfUnix(int64_t unixSeconds) {
  const uint64_t ticks = uint64_t(unixSeconds * 10000000 + int64_t(kUnixEpochTicks));
  FILETIME ft = {DWORD(ticks), DWORD(ticks >> 32)};
  SYSTEMTIME st = {};
  ::FileTimeToSystemTime(&ft, &st);
  return st;
}

int64_t UnixOfSystemTime(const SYSTEMTIME& st) {
  FILETIME ft;
  if (!::SystemTimeToFileTime(&st, &ft)) return 0;
  return (int64_t(Ticks(ft)) - int64_t(kUnixEpochTicks)) / 10000000;
}

}  // namespace

int32_t LocalOffsetSeconds(int64_t unixSeconds) {
  const SYSTEMTIME utc = SystemTimeOfUnix(unixSeconds);
  SYSTEMTIME local;
  if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return 0;
  return int32_t(UnixOfSystemTime(local) - UnixOfSystemTime(utc));
}

int64_t LocalCalendarToUnix(int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME local = {};
  local.wYear = WORD(year);
  local.wMonth = WORD(month);
  local.wDay = WORD(day);
  local.wHour = WORD(hour);
  local.wMinute = WORD(minute);
  local.wSecond = WORD(second);
  SYSTEMTIME utc;
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc)) return -1;
  return UnixOfSystemTime(utc);
}

std::string ErrorText(int code) {
  if (code == kStale) return "Stale file handle";
  return std::strerror(code);
}

void UpperCaseUnits(std::u16string& text) {
  for (char16_t& c : text) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x80) {
      if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
      continue;
    }
    wchar_t w = wchar_t(c);
    ::CharUpperBuffW(&w, 1);
    c = char16_t(w);
  }
}

}  // namespace platform
