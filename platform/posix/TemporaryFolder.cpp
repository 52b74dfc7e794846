/*
 * Creates a private folder under TMPDIR, or /tmp, when constructed, and removes it with everything
 * inside when destroyed. If creation fails, FPath stays empty and FError holds the errno, and the
 * destructor then does nothing.
 */
#include "TemporaryFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "NativeNames.h"

namespace platform {
namespace {

// Removes every entry of an open folder, folders with their content; the descriptor is consumed.
void EmptyFolder(int dirFd) {
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    ::close(dirFd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Anything but a folder, a symbolic link included, goes with a plain unlinkat. Only a real
    // folder is opened without following links, emptied recursively and then removed.
    if (::unlinkat(::dirfd(dir), name.c_str(), 0) == 0) continue;
    const int sub = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    EmptyFolder(sub);
    (void)::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR);
  }
  ::closedir(dir);
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/patchpacker-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {  // mode 0700
    FError = errno;
    return;
  }
  FPath = ComponentName(pattern);
}

TemporaryFolder::~TemporaryFolder() {
  if (FPath.empty()) return;
  const std::string path = NativePath(FPath);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) EmptyFolder(fd);
  (void)::rmdir(path.c_str());
}

}  // namespace platform
