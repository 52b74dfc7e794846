#include "StandardStreams.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

// The text's bytes as they are: on Linux a terminal and a file alike take UTF-8.
int WriteStandardText(StandardStream stream, std::string_view utf8) {
  const int fd = stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
  while (!utf8.empty()) {
    const ssize_t n = ::write(fd, utf8.data(), utf8.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    utf8.remove_prefix(size_t(n));
  }
  return 0;
}

void SetPipedText(StandardStream, PipedText) {}

}  // namespace platform
