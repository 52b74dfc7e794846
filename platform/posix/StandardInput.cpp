/*
 * Copies all of standard input into an unnamed temporary file and hands that file back, so the
 * input can be read again. DescriptorPath names an open descriptor through /proc.
 */
#include "StandardInput.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "FileSystem.h"
#include "FreeSpaceBound.h"

namespace platform {

int SpoolStandardInput(UniqueFd& out) {
  UniqueFd file;
  if (int err = CreateUnnamedFile(std::u16string(), file)) return err;
  const int fd = file.Get();
  // The bound measures the file system that holds the spool file, through fstatvfs on its
  // descriptor.
  TFreeSpaceBound bound([fd](uint64_t& available, uint64_t& total) {
    struct statvfs fs;
    if (::fstatvfs(fd, &fs) != 0) return errno;
    total = uint64_t(fs.f_blocks) * fs.f_frsize;
    available = uint64_t(fs.f_bavail) * fs.f_frsize;
    return 0;
  });
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Each chunk is checked against the bound before any of it is written.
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
