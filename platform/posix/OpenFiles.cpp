// Open files: opening them under a lock, reading and writing at an offset, their locks, times and
// flushes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "FileSystem.h"
#include "FileSystemInternals.h"
#include "NativeNames.h"

namespace platform {
namespace {

using posix::Describe;
using posix::Lock;
using posix::OpenNative;

}  // namespace

int OpenFile(const std::u16string& path, Access access, Disposition disposition, Sharing sharing,
             UniqueFd& out, FileStatus* opened) {
  int flags = O_CLOEXEC | O_NONBLOCK | (access == Access::Read ? O_RDONLY : O_RDWR);
  if (disposition == Disposition::CreateAlways) flags |= O_CREAT;
  if (disposition == Disposition::CreateNew) flags |= O_CREAT | O_EXCL;
  std::string native = NativePath(path);
  UniqueFd fd;
  if (int err = OpenNative(native, flags, 0666, fd)) return err;
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;  // a FIFO or device: never read from it
  // Regular files ignore O_NONBLOCK; clear it all the same so reads stay ordinary. The status
  // flags are the ones just opened with (F_SETFL takes no others), so they need no asking.
  ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  if (int err = Lock(fd.Get(), sharing)) return err;
  // Truncate only once the lock is held, so a file in use by another writer is left alone.
  if (disposition == Disposition::CreateAlways && ::ftruncate(fd.Get(), 0) != 0) return errno;
  if (opened != nullptr) {
    Describe(st, *opened);
    if (disposition == Disposition::CreateAlways) opened->Size = 0;
  }
  out = std::move(fd);
  return 0;
}

int ReadAt(int fd, void* data, size_t size, int64_t offset, size_t& got) {
  got = 0;
  char* p = static_cast<char*>(data);
  while (got < size) {
    ssize_t n = ::pread(fd, p + got, size - got, off_t(offset) + off_t(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  return 0;
}

int WriteAt(int fd, const void* data, size_t size, int64_t offset, size_t& written) {
  written = 0;
  const char* p = static_cast<const char*>(data);
  while (written < size) {
    ssize_t n = ::pwrite(fd, p + written, size - written, off_t(offset) + off_t(written));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    written += size_t(n);
  }
  return 0;
}

int SeekFile(int fd, int64_t offset, int origin, int64_t& position) {
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd, off_t(offset), whence);
  if (r < 0) {
    position = -1;
    return errno;
  }
  position = int64_t(r);
  return 0;
}

int DuplicateHandle(int fd, UniqueFd& out) {
  UniqueFd dup(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!dup.Valid()) return errno;
  out = std::move(dup);
  return 0;
}

int SetLastWriteTime(int fd, int64_t unixSeconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(unixSeconds);
  times[1].tv_nsec = 0;
  return ::futimens(fd, times) == 0 ? 0 : errno;
}

int ShareLock(UniqueFd& fd) {
  return Lock(fd.Get(), Sharing::ShareRead);
}

int SyncFile(int fd) {
  return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace platform
