#include "StandardInput.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "FileSystem.h"

namespace platform {

namespace {

// The copy's bound. An archive piped in may be of any size its sender has (several GiB for a full
// client), so no fixed size would fit every one; what must not happen is that the copy fills the
// file system it is written to, which other programs (and, for a tmpfs, the machine's memory)
// share, or that a sender without end (/dev/zero) fills it. So the copy stops while a reserve of
// that file system is still free: 5% of it, at most 1 GiB, which leaves room to the others on a
// small /tmp and costs a large disk little.
class TFreeSpaceBound {
 public:
  explicit TFreeSpaceBound(int fd) : FFd(fd) {}
  // Whether size more bytes may be written. The free space is looked at again at least every
  // kRecheckBytes, as other writers share it.
  int Allow(size_t size) {
    if (size <= FRoom) {
      FRoom -= size;
      return 0;
    }
    struct statvfs fs;
    if (::fstatvfs(FFd, &fs) != 0) return errno;
    const uint64_t total = uint64_t(fs.f_blocks) * fs.f_frsize;
    const uint64_t free = uint64_t(fs.f_bavail) * fs.f_frsize;
    const uint64_t reserve = std::min(kMaxStandardInputReserve, total / 100 * kStandardInputReservePercent);
    FRoom = std::min(free > reserve ? free - reserve : 0, kRecheckBytes);
    if (size > FRoom) return ENOSPC;
    FRoom -= size;
    return 0;
  }

 private:
  static constexpr uint64_t kRecheckBytes = uint64_t(64) << 20;
  int FFd;
  uint64_t FRoom = 0;  // bytes that may be written before the free space is looked at again
};

}  // namespace

int SpoolStandardInput(UniqueFd& out) {
  UniqueFd file;
  if (int err = CreateUnnamedFile(std::u16string(), file)) return err;
  TFreeSpaceBound bound(file.Get());
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (int err = bound.Allow(size_t(got))) return err;
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = ::write(file.Get(), buffer + put, size_t(got - put));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      put += n;
    }
  }
  out = std::move(file);
  return 0;
}

std::string DescriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace platform
