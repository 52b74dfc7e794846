#include "NameLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "FileSystem.h"
#include "NativeNames.h"

namespace platform {
namespace {

// The folder of path and the name within it.
int OpenFolderOf(const std::u16string& path, UniqueFd& folder, std::string& leaf) {
  const size_t slash = path.rfind(u'/');
  const std::u16string dir = slash == std::u16string::npos ? u"." : slash == 0 ? u"/" : path.substr(0, slash);
  leaf = NativePath(slash == std::u16string::npos ? path : path.substr(slash + 1));
  return OpenDirectory(dir, folder);
}

// The process that holds the flock on the file (device, inode), as the kernel's table of locks
// says it; 0 when it does not. Its lines read "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF".
uint32_t FlockHolder(const struct stat& st) {
  FILE* table = std::fopen("/proc/locks", "re");
  if (table == nullptr) return 0;
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                (unsigned long long)st.st_ino);
  uint32_t holder = 0;
  char line[256];
  while (holder == 0 && std::fgets(line, sizeof line, table) != nullptr) {
    char kind[16], mode[16], access[16], file[64];
    long pid = 0;
    // A waiter's line starts "1: -> FLOCK": not the holder, and it does not scan as one.
    if (std::sscanf(line, "%*d: %15s %15s %15s %ld %63s", kind, mode, access, &pid, file) == 5 &&
        std::strcmp(kind, "FLOCK") == 0 && std::strcmp(file, wanted) == 0 && pid > 0)
      holder = uint32_t(pid);
  }
  std::fclose(table);
  return holder;
}

}  // namespace

int TakeNameLock(const std::u16string& path, UniqueFd& out, uint32_t& holder) {
  holder = 0;
  UniqueFd folder;
  std::string leaf;
  if (int err = OpenFolderOf(path, folder, leaf)) return err;
  // A holder that ends removes the file it locked; whoever opened it meanwhile tries again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Made anew where nothing stands; readable by others, who take the lock through it (flock needs
    // no write access), and written by nobody: it carries no data.
    bool made = true;
    UniqueFd fd(
        ::openat(folder.Get(), leaf.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444));
    if (!fd.Valid() && errno == EEXIST) {
      made = false;
      fd = UniqueFd(::openat(folder.Get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (!fd.Valid() && errno == ENOENT) continue;      // let go of meanwhile
      if (!fd.Valid() && errno == ELOOP) return EEXIST;  // a symbolic link: never followed
    }
    if (!fd.Valid()) return errno;
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return EEXIST;
    if (made) (void)::fchmod(fd.Get(), 0444);  // whatever the umask took away
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return errno;
      holder = FlockHolder(st);
      return EAGAIN;
    }
    if (!made) {
      // Nobody holds it: a file a killed holder left, taken over when it belongs to the name's
      // rightful owner; anybody else's is left as it is (its owner could remove it while held).
      FileStatus status;
      if (StatHandle(fd.Get(), status) != 0 || !BelongsToRightfulOwner(path, status)) return EEXIST;
    }
    // The name must still be the file locked: a holder removes its file before it lets go.
    struct stat named;
    if (::fstatat(folder.Get(), leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != st.st_dev || named.st_ino != st.st_ino)
      continue;
    out = std::move(fd);
    return 0;
  }
  return EAGAIN;
}

void ReleaseNameLock(const std::u16string& path, UniqueFd& lock) {
  if (!lock.Valid()) return;
  UniqueFd folder;
  std::string leaf;
  struct stat st, named;
  if (OpenFolderOf(path, folder, leaf) == 0 && ::fstat(lock.Get(), &st) == 0 &&
      ::fstatat(folder.Get(), leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
      named.st_ino == st.st_ino)
    (void)::unlinkat(folder.Get(), leaf.c_str(), 0);  // a sticky folder may refuse: left, holding nothing
  lock.Reset();
}

uint32_t LockHolder(const std::u16string& path) {
  struct stat st;
  if (::lstat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return FlockHolder(st);
}

uint32_t CurrentProcessId() {
  return uint32_t(::getpid());
}

}  // namespace platform
