#include "SmallFiles.h"

#include <windows.h>
// after windows.h, which it needs
#include <sddl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "NativeNames.h"
#include "Renames.h"
#include "Security.h"
#include "Unicode.h"
#include "Win32Errors.h"
#include "Win32Paths.h"

namespace platform {
namespace {

using win32::FdOf;
using win32::HandleOf;

// A system path (UTF-8) as the W functions take it.
std::wstring Wide(const std::string& path) {
  return win32::WidePath(ComponentName(path));
}

int LastError() {
  return ErrnoFromWin32(::GetLastError());
}

FileKind KindOf(HANDLE h) {
  switch (::GetFileType(h)) {
    case FILE_TYPE_DISK:
      return FileKind::Regular;
    case FILE_TYPE_PIPE:
      return FileKind::Fifo;
    case FILE_TYPE_CHAR:
      return FileKind::Device;
    default:
      return FileKind::Other;
  }
}

}  // namespace

int OpenRegularFile(const std::string& path, UniqueFd& out, FileKind& kind, uint32_t& mode) {
  out.Reset();
  const std::wstring wide = Wide(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    kind = FileKind::Folder;
    return 0;
  }
  // Opening a pipe or device does not wait; what it is shows afterwards, and only a disk file is kept.
  HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  UniqueFd fd(FdOf(h));
  kind = KindOf(h);
  if (kind != FileKind::Regular) return 0;
  // Permission bits as the DACL gives them (Security.h): 0600 when nobody else may read or write.
  uint32_t owner = 0;
  win32::DescribeSecurity(h, owner, mode);
  out = std::move(fd);
  return 0;
}

int FileOwnedByMe(int fd, bool& mine, std::string& owner) {
  const HANDLE h = HandleOf(fd);
  // Who counts as this user is the security layer's rule (Security.h): the token's user, or its
  // default owner, as an elevated process makes files owned by the Administrators group.
  uint32_t who = 0, mode = 0;
  win32::DescribeSecurity(h, who, mode);
  if (who == 0) return ErrnoFromWin32(ERROR_ACCESS_DENIED);
  mine = who == win32::kOwnerIsMe;
  owner.clear();
  if (mine) return 0;
  std::vector<char> buffer(1024);
  DWORD needed = 0;
  while (!::GetKernelObjectSecurity(h, OWNER_SECURITY_INFORMATION, buffer.data(), DWORD(buffer.size()),
                                    &needed)) {
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) return LastError();
    buffer.resize(needed);
  }
  PSID sid = nullptr;
  BOOL defaulted = FALSE;
  if (!::GetSecurityDescriptorOwner(buffer.data(), &sid, &defaulted) || sid == nullptr) return LastError();
  wchar_t name[256], domain[256];
  DWORD nameSize = 256, domainSize = 256;
  SID_NAME_USE use;
  std::wstring text;
  if (::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
    text = domainSize > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
  } else {
    wchar_t* sidText = nullptr;
    if (::ConvertSidToStringSidW(sid, &sidText)) {
      text = sidText;
      ::LocalFree(sidText);
    }
  }
  const std::u16string units(text.begin(), text.end());
  for (size_t i = 0; i < units.size(); ++i) unicode::AppendUtf8(owner, unicode::CodePointAt(units, i));
  return 0;
}

int OpenForReading(const std::string& path, UniqueFd& out) {
  HANDLE h =
      ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  out.Reset(FdOf(h));
  return 0;
}

int ReadSome(int fd, void* data, size_t size, size_t& got) {
  got = 0;
  DWORD n = 0;
  if (!::ReadFile(HandleOf(fd), data, DWORD(std::min<size_t>(size, size_t(1) << 30)), &n, nullptr)) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return 0;  // the end
    return ErrnoFromWin32(err);
  }
  got = n;
  return 0;
}

void AdviseSequential(int /*fd*/) {
  // FILE_FLAG_SEQUENTIAL_SCAN is given at open time only; the cache reads ahead on its own.
}

int FileSize(int fd, int64_t& size) {
  LARGE_INTEGER value;
  if (!::GetFileSizeEx(HandleOf(fd), &value)) return LastError();
  size = value.QuadPart;
  return 0;
}

int CreateExclusive(const std::string& path, unsigned mode, UniqueFd& out) {
  // CREATE_NEW never opens an existing name, a link included.
  HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE | WRITE_DAC | READ_CONTROL, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  out.Reset(FdOf(h));
  // A mode for the owner only (a secret key) is a DACL for this user only; any other keeps what
  // the folder passes on.
  if ((mode & 077) == 0) return win32::RestrictToCurrentUser(h);
  return 0;
}

int WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  for (size_t done = 0; done < size;) {
    DWORD n = 0;
    if (!::WriteFile(HandleOf(fd), bytes + done, DWORD(std::min<size_t>(size - done, size_t(1) << 30)), &n,
                     nullptr))
      return LastError();
    if (n == 0) return ENOSPC;
    done += n;
  }
  return 0;
}

int SyncAndClose(UniqueFd& fd) {
  if (!::FlushFileBuffers(HandleOf(fd.Get()))) return LastError();
  return ::CloseHandle(HandleOf(fd.Release())) ? 0 : LastError();
}

void SyncParentFolder(const std::string& /*path*/) {
  // Nothing to do on NTFS: it journals a folder's entries, and RenameOver moves with
  // MOVEFILE_WRITE_THROUGH, which returns only once the rename is on the disk.
}

bool NameExists(const std::string& path) {
  return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES ||
         ::GetLastError() == ERROR_SHARING_VIOLATION;
}

int RenameOver(const std::string& from, const std::string& to) {
  return win32::MoveReplacing(Wide(from), Wide(to));
}

void RemoveName(const std::string& path) {
  ::DeleteFileW(Wide(path).c_str());
}

}  // namespace platform
