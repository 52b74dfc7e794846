// The status of files and folders: what a name is, links followed or not, and its device.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "FileSystem.h"
#include "FileSystemInternals.h"
#include "NativeNames.h"

namespace platform {
namespace {

using posix::Describe;
using posix::StatAt;
using posix::WalkToParent;

}  // namespace

int StatPath(const std::u16string& path, FileStatus& out) {
  std::string native = NativePath(path);
  int err = StatAt(AT_FDCWD, native.c_str(), out);
  if (err == ENAMETOOLONG) {
    UniqueFd parent;
    std::string leaf;
    if (int walkErr = WalkToParent(native, parent, leaf)) return walkErr;
    err = StatAt(parent.Get(), leaf.c_str(), out);
  }
  return err;
}

int InspectName(const std::u16string& path, FileStatus& out) {
  std::string native = NativePath(path);
  struct stat st;
  if (::lstat(native.c_str(), &st) != 0) return errno;
  Describe(st, out);
  out.Link = S_ISLNK(st.st_mode);
  return 0;
}

int IdentifyPath(const std::u16string& path, FileStatus& out) {
  return StatPath(path, out);  // one stat gives everything
}

int StatHandle(int fd, FileStatus& out) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  Describe(st, out);
  return 0;
}

bool IsRemovableDevice(const std::u16string& path, const std::string& blockDevices) {
  struct stat st;
  std::string native = NativePath(path);
  if (native.empty()) native = ".";
  if (::stat(native.c_str(), &st) != 0) return false;
  unsigned maj = major(st.st_dev), min = minor(st.st_dev);
  // A partition carries no flag of its own: its disk, one level up, does.
  for (const char* suffix : {"/removable", "/../removable"}) {
    std::string flag = blockDevices + "/" + std::to_string(maj) + ":" + std::to_string(min) + suffix;
    int fd = ::open(flag.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char c = 0;
    ssize_t n = ::read(fd, &c, 1);
    ::close(fd);
    if (n == 1) return c == '1';
  }
  return false;
}

}  // namespace platform
