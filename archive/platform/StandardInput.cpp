/*
 * Turns standard input into a file that can be opened again. SpoolStandardInput copies input into
 * an unnamed file made by CreateUnnamedFile and hands over its descriptor. DescriptorPath names
 * that descriptor under /proc.
 */
#include "StandardInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

// An unnamed file: O_TMPFILE where the file system has it, else a named one removed at once.
int CreateUnnamedFile(UniqueFd& out) {
  const char* dir = std::getenv("TMPDIR");
  // An unset or empty TMPDIR means /tmp.
  const std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!fd.Valid()) {
    std::string name = folder + "/patchpacker-stdin-XXXXXX";
    // mkostemp fills in the XXXXXX in place, so name holds the real name; unlinking it at once
    // leaves only the descriptor.
    fd = UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.Valid()) return errno;
    ::unlink(name.c_str());
  }
  out = std::move(fd);
  return 0;
}

}  // namespace

int SpoolStandardInput(UniqueFd& out) {
  UniqueFd file;
  if (int err = CreateUnnamedFile(file)) return err;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may accept fewer bytes than asked, so this loop continues from put until the whole
    // chunk is written.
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
