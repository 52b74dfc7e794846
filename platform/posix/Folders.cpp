// Folders: opening them, by path or relative to an open parent, listing them, and their resolved paths.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "FileSystem.h"
#include "FileSystemInternals.h"
#include "NativeNames.h"

namespace platform {
namespace {

using posix::OpenNative;
using posix::StatAt;

// A folder opened for listing, closed however the listing ends.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

}  // namespace

// The folder's descriptor closes when the listing ends, whether visit stopped it or not.
int ListDirectory(const std::u16string& dir,
                  const std::function<bool(const std::u16string& name, const FileStatus& status)>& visit) {
  UniqueFd fd;
  if (int err = OpenDirectory(dir, fd)) return err;
  return ListDirectoryAt(fd.Get(), visit);
}

int OpenDirectory(const std::u16string& path, UniqueFd& out) {
  std::string native = NativePath(path);
  // An empty path means the current folder.
  if (native.empty()) native = ".";
  return OpenNative(native, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, out);
}

int OpenDirectoryAt(int parentFd, const std::u16string& name, UniqueFd& out) {
  UniqueFd fd(::openat(parentFd, NativePath(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return errno;
  out = std::move(fd);
  return 0;
}

int ListDirectoryAt(int dirFd,
                    const std::function<bool(const std::u16string& name, const FileStatus& status)>& visit) {
  // fdopendir takes over the descriptor it is given, so it gets a duplicate and dirFd stays open
  // for the caller and for StatAt below; on failure no DIR owns the duplicate, so it is closed
  // here.
  int own = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return errno;
  UniqueDir d(::fdopendir(own));
  if (!d) {
    int err = errno;
    ::close(own);
    return err;
  }
  ::rewinddir(d.get());
  for (;;) {
    // readdir returns null both at the end and on error; with errno cleared first, 0 means the
    // end.
    errno = 0;
    struct dirent* e = ::readdir(d.get());
    if (e == nullptr) return errno;
    const char* name = e->d_name;
    // "." and ".." are skipped.
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    FileStatus status;
    int err = StatAt(dirFd, name, status);
    if (err == ENOENT) continue;  // vanished since it was listed
    if (err != 0) {
      // Any other error still reaches visit, as an Unreadable entry carrying the error.
      status = FileStatus();
      status.Kind = EntryKind::Unreadable;
      status.Error = err;
    }
    // Visit returning false ends the listing early, still with success.
    if (!visit(ComponentName(name), status)) return 0;
  }
}

int ResolvedPath(const std::u16string& path, std::string& out) {
  std::string native = NativePath(path);
  if (native.empty()) native = ".";
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(native.c_str(), nullptr), &::free);
  if (!resolved) return errno;
  out = resolved.get();
  return 0;
}

int ResolvedPathAt(int dirFd, const std::u16string& name, std::string& out) {
  // The Linux /proc/self/fd link of dirFd makes the name resolve relative to that folder; e.g. fd
  // 5 and name "x" give "/proc/self/fd/5/x".
  std::string through = "/proc/self/fd/" + std::to_string(dirFd) + "/" + NativePath(name);
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(through.c_str(), nullptr), &::free);
  if (!resolved) return errno;
  out = resolved.get();
  return 0;
}

}  // namespace platform
