// Open files: opening them under their share modes, reading and writing at an offset, their locks,
// times and flushes.
#include <algorithm>
#include <cerrno>

#include "FileSystem.h"
#include "FileSystemInternals.h"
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

using win32::Describe;
using win32::FdOf;
using win32::FromStatus;
using win32::HandleOf;
using win32::kShareAll;
using win32::kUnixEpochTicks;
using win32::LastError;
using win32::ScopedHandle;
using win32::WidePath;

}  // namespace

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

int DuplicateHandle(int fd, UniqueFd& out) {
  HANDLE dup = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), HandleOf(fd), ::GetCurrentProcess(), &dup, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
    return LastError();
  out.Reset(FdOf(dup));
  return 0;
}

int SetLastWriteTime(int fd, int64_t unixSeconds) {
  const uint64_t ticks = uint64_t(unixSeconds * 10000000 + int64_t(kUnixEpochTicks));
  FILETIME when = {DWORD(ticks), DWORD(ticks >> 32)};
  return ::SetFileTime(HandleOf(fd), nullptr, nullptr, &when) ? 0 : LastError();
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

}  // namespace platform
