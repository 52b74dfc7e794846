#include "NameLock.h"

#include <windows.h>

#include <cerrno>
#include <string>

#include "FileSystem.h"
#include "Win32Errors.h"
#include "Win32Paths.h"

namespace platform {
namespace {

using win32::FdOf;
using win32::HandleOf;

// The holder's process id as it wrote it into the lock file ("1234\n"); 0 when it cannot be read.
uint32_t HolderOf(const std::wstring& wide) {
  // The holder writes and deletes: a reader lets it do both.
  HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  char text[16] = {};
  DWORD got = 0;
  const BOOL read = ::ReadFile(h, text, sizeof text - 1, &got, nullptr);
  ::CloseHandle(h);
  uint32_t pid = 0;
  for (DWORD i = 0; read && i < got && text[i] >= '0' && text[i] <= '9'; ++i)
    pid = pid * 10 + uint32_t(text[i] - '0');
  return pid;
}

}  // namespace

int TakeNameLock(const std::u16string& path, UniqueFd& out, uint32_t& holder) {
  holder = 0;
  const std::wstring wide = win32::WidePath(path);
  int err = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Made anew, opened without sharing write or deletion: nobody else can take it (their open
    // for writing fails), remove or rename it while it is held; removed by the system when its
    // last handle closes, however the process ends.
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      const std::string pid = std::to_string(::GetCurrentProcessId()) + "\n";
      DWORD written = 0;
      ::WriteFile(h, pid.data(), DWORD(pid.size()), &written, nullptr);  // only what a message says
      out.Reset(FdOf(h));
      return 0;
    }
    const DWORD created = ::GetLastError();
    if (created == ERROR_ACCESS_DENIED) {
      // A folder this user may not write into; or a lock file being removed as its holder lets go.
      if (::GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES &&
          ::GetLastError() != ERROR_ACCESS_DENIED)
        return EACCES;
      err = EEXIST;
      ::Sleep(10);
      continue;
    }
    if (created != ERROR_FILE_EXISTS && created != ERROR_ALREADY_EXISTS) return ErrnoFromWin32(created);
    // Something stands under the name. Held: the holder's write access does not let this open in.
    HANDLE probe = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
      const DWORD probed = ::GetLastError();
      if (probed == ERROR_FILE_NOT_FOUND) continue;  // let go of meanwhile
      if (probed == ERROR_SHARING_VIOLATION) {
        holder = HolderOf(wide);
        return EAGAIN;
      }
      err = ErrnoFromWin32(probed);
      if (probed == ERROR_ACCESS_DENIED) {  // being removed as its holder lets go, or not ours to read
        err = EEXIST;
        ::Sleep(10);
        continue;
      }
      return err;
    }
    ::CloseHandle(probe);
    // Nobody holds it: a file left where the system could not remove it. This user's own is
    // removed and made anew; anything else stays.
    err = RemoveLeftoverTemporary(path);
    if (err != 0 && err != ENOENT) return err;
  }
  return err;  // still there after a second: left as it is
}

void ReleaseNameLock(const std::u16string&, UniqueFd& lock) {
  lock.Reset();  // the file goes with its last handle
}

uint32_t LockHolder(const std::u16string& path) {
  // Only a lock file says who holds it; a temporary is held by a share mode, which names nobody.
  const std::u16string name = path.substr(path.find_last_of(u"/\\") + 1);
  return name.compare(0, 6, u".lock-") == 0 ? HolderOf(win32::WidePath(path)) : 0;
}

uint32_t CurrentProcessId() {
  return uint32_t(::GetCurrentProcessId());
}

}  // namespace platform
