#include "Renames.h"

#include <windows.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "Win32Errors.h"

namespace platform::win32 {
namespace {

// Whether an open handle that does not share deletion keeps path from being replaced.
bool HeldOpen(const std::wstring& path) {
  HANDLE h =
      ::CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return false;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

int MoveReplacing(const std::wstring& source, const std::wstring& target) {
  // A target held open without FILE_SHARE_DELETE (a web server serving it) refuses to be
  // replaced until it is closed: tried again for about two seconds, then EBUSY, the target intact.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  bool unheld = false;  // the last attempt found the target held by nobody
  for (;;) {
    if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return 0;
    const DWORD err = ::GetLastError();
    if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) return ErrnoFromWin32(err);
    // Access denied is also what a target this user may not replace gives: held open only when
    // the target cannot be opened for removal alongside its other handles. Found free, the move
    // is tried once more at once (it may have been closed just now) before it counts as denied.
    if (err == ERROR_ACCESS_DENIED && !HeldOpen(target)) {
      if (unheld) return EACCES;
      unheld = true;
      continue;
    }
    unheld = false;
    if (std::chrono::steady_clock::now() >= deadline) return EBUSY;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace platform::win32
