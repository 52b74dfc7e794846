// What the Windows implementation of FileSystem.h shares between its parts: errors as errno values,
// times, an owned HANDLE, and an open file described as a FileStatus.
#pragma once

// winternl.h after windows.h: NTSTATUS and the native calls' types.
#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <string>
#include <utility>

#include "FileSystem.h"
#include "Win32Errors.h"

namespace platform::win32 {

// 1970-01-01 00:00 UTC in FILETIME ticks (100 ns since 1601-01-01), the unit of FileStatus::LastWrite.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline int LastError() {
  return ErrnoFromWin32(::GetLastError());
}

inline int FromStatus(NTSTATUS status) {
  return ErrnoFromWin32(::RtlNtStatusToDosError(status));
}

inline uint64_t Ticks(const FILETIME& t) {
  return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

inline int64_t NsSince1970(int64_t ticks) {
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
inline bool IsLinkReparse(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (tag == 0 || IsReparseTagNameSurrogate(tag));
}

// FileStatus of an open file or folder. Security (Owner, Mode) only when asked: it costs a query
// of its own and a listing does not need it.
int Describe(HANDLE h, FileStatus& out, bool security);

// Whether the name stands for a link itself (not what it leads to).
bool NameIsLink(const std::wstring& wide);

}  // namespace platform::win32
