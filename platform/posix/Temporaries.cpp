// The files a job makes for itself: temporaries under names where nothing may be followed, the
// leftovers of killed jobs, the temporaries a signal must remove, and private unnamed copies.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "FileSystem.h"
#include "FileSystemInternals.h"
#include "NativeNames.h"
#include "TemporaryRegistry.h"

namespace platform {
namespace {

using posix::Lock;
using posix::OpenNative;

}  // namespace

namespace {

// Removes the leftover of this user's own killed job under native: a regular file, one link, not
// locked by a running job. ENOENT when nothing stands there, EEXIST when anything else does.
int RemoveLeftover(const std::string& native) {
  UniqueFd old;
  int err = OpenNative(native, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0, old);
  if (err == ELOOP) return EEXIST;  // a symbolic link
  if (err != 0) return err;
  struct stat st;
  if (::fstat(old.Get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid()) return EEXIST;
  if (int lockErr = Lock(old.Get(), Sharing::Exclusive)) return lockErr;
  struct stat named;
  // The name must still be the file examined; then it is removed while the lock is held.
  if (::lstat(native.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino)
    return EEXIST;
  if (::unlink(native.c_str()) != 0) return errno;
  return 0;
}

}  // namespace

int CreateTemporary(const std::u16string& path, UniqueFd& out) {
  const std::string native = NativePath(path);
  for (int attempt = 0;; ++attempt) {
    UniqueFd fd;
    int err = OpenNative(native, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666, fd);
    if (err == 0) {
      if (int lockErr = Lock(fd.Get(), Sharing::Exclusive)) return lockErr;
      out = std::move(fd);
      return 0;
    }
    if (err != EEXIST || attempt > 0) return err;
    // Something stands under the name. Only a leftover of this user's own killed job is taken
    // away: a regular file, one link, not locked by a running job. Anything else stays.
    err = RemoveLeftover(native);
    if (err != 0 && err != ENOENT) return err;
  }
}

int RemoveLeftoverTemporary(const std::u16string& path) {
  return RemoveLeftover(NativePath(path));
}

int CreateUnnamedFile(const std::u16string& folder, UniqueFd& out) {
  UniqueFd fd;
  if (!folder.empty())
    fd = UniqueFd(::open(NativePath(folder).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!fd.Valid()) {
    const char* dir = std::getenv("TMPDIR");
    const std::string tmp = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    fd = UniqueFd(::open(tmp.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!fd.Valid()) {
      std::string name = tmp + "/patchpacker-XXXXXX";
      fd = UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
      if (!fd.Valid()) return errno;
      ::unlink(name.c_str());
    }
  }
  out = std::move(fd);
  return 0;
}

int CreatePrivateCopy(const std::u16string& source, const std::u16string& folder, UniqueFd& copy,
                      FileStatus& sourceStatus) {
  UniqueFd in;
  if (int err = OpenFile(source, Access::Read, Disposition::OpenExisting, Sharing::ShareRead, in)) return err;
  if (int err = StatHandle(in.Get(), sourceStatus)) return err;
  UniqueFd out;
  if (int err = CreateUnnamedFile(folder.empty() ? u"." : folder, out)) return err;
  // The kernel copies (or shares the blocks, on file systems that can) without a round trip
  // through this process; plain reads and writes where it cannot.
  off_t inAt = 0, outAt = 0;
  bool fallback = false;
  while (!fallback) {
    const ssize_t n = ::copy_file_range(in.Get(), &inAt, out.Get(), &outAt, size_t(1) << 30, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return errno;
      fallback = true;
    }
  }
  if (fallback) {
    std::vector<char> buffer(size_t(1) << 20);
    for (;;) {
      size_t got = 0, put = 0;
      if (int err = ReadAt(in.Get(), buffer.data(), buffer.size(), inAt, got)) return err;
      if (got == 0) break;
      if (int err = WriteAt(out.Get(), buffer.data(), got, outAt, put)) return err;
      inAt += off_t(got), outAt += off_t(got);
    }
  }
  copy = std::move(out);
  return 0;
}

std::u16string PrivateCopyFolder(const std::u16string& folder) {
  const std::u16string near = folder.empty() ? u"." : folder;
  const UniqueFd probe(::open(NativePath(near).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (probe.Valid()) return near;
  const char* dir = std::getenv("TMPDIR");
  return ComponentName(dir != nullptr && *dir != '\0' ? dir : "/tmp");
}

namespace {

TTemporaryRegistry<char> gTemporaries;

}  // namespace

void RegisterTemporary(const std::u16string& path) {
  gTemporaries.Register(NativePath(path));
}

void UnregisterTemporary(const std::u16string& path) {
  gTemporaries.Unregister(NativePath(path));
}

void RemoveRegisteredTemporaries() noexcept {
  gTemporaries.RemoveAll([](const char* path) { ::unlink(path); });
}

int CopyFileExclusive(const std::u16string& source, const std::u16string& target) {
  UniqueFd in;
  if (int err = OpenFile(source, Access::Read, Disposition::OpenExisting, Sharing::ShareRead, in)) return err;
  UniqueFd out;
  if (int err = CreateTemporary(target, out)) return err;
  char buffer[1 << 16];
  int64_t offset = 0;
  for (;;) {
    size_t got = 0, written = 0;
    int err = ReadAt(in.Get(), buffer, sizeof buffer, offset, got);
    if (err == 0 && got > 0) err = WriteAt(out.Get(), buffer, got, offset, written);
    if (err != 0) {
      ::unlink(NativePath(target).c_str());  // no half-copied target is left behind; removed while locked
      out.Reset();
      return err;
    }
    if (got == 0) return 0;
    offset += int64_t(got);
  }
}

}  // namespace platform
