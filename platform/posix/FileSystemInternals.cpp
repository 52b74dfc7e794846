/*
 * Converts a stat result into the FileStatus the rest of the POSIX layer reads, and wraps open,
 * fstatat and flock for it. OpenNative tries a plain open first and, only when the kernel reports
 * ENAMETOOLONG, uses WalkToParent to open the folders one name at a time and then opens the last
 * name relative to the folder it reached. StatAt describes a link by its target and falls back to
 * the link itself when the target cannot be read. Lock takes a flock without waiting.
 */
#include "FileSystemInternals.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform::posix {
namespace {

// 1970-01-01 00:00 UTC in FILETIME ticks (100 ns since 1601-01-01), the unit of FileStatus::LastWrite.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;

}  // namespace

void Describe(const struct stat& st, FileStatus& out) {
  bool dir = S_ISDIR(st.st_mode);
  out.Kind = dir ? EntryKind::Directory : S_ISREG(st.st_mode) ? EntryKind::Regular : EntryKind::Special;
  out.Error = 0;
  out.Size = dir ? 0 : int64_t(st.st_size);
  // Seconds times 10^7 plus nanoseconds / 100 gives 100 ns ticks since 1970, then shifted by the
  // epoch constant; e.g. an mtime of 1 s and 500 ns lands 10000005 ticks after kUnixEpochTicks.
  out.LastWrite =
      kUnixEpochTicks + uint64_t(int64_t(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100);
  out.Attributes = dir ? 0x10 : 0x20;
  // The 0x01 bit is set when the owner lacks write permission, on top of 0x10 or 0x20.
  if ((st.st_mode & S_IWUSR) == 0) out.Attributes |= 0x01;
  out.Device = uint64_t(st.st_dev);
  out.Inode = uint64_t(st.st_ino);
  out.ChangeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  out.Link = false;
  out.Owner = uint32_t(st.st_uid);
  out.Group = uint32_t(st.st_gid);
  out.Mode = uint32_t(st.st_mode & 07777);
  out.Links = uint32_t(st.st_nlink);
}

int WalkToParent(const std::string& native, UniqueFd& parent, std::string& leaf) {
  size_t slash = native.rfind('/');
  leaf = slash == std::string::npos ? native : native.substr(slash + 1);
  std::string dir = slash == std::string::npos ? std::string() : native.substr(0, slash);
  // Relative paths are walked from the current folder, absolute ones from the root; O_PATH
  // descriptors serve only as bases for openat and need no read permission on the folders.
  UniqueFd current(::open(!native.empty() && native[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current.Valid()) return errno;
  size_t start = 0;
  while (start < dir.size()) {
    size_t end = dir.find('/', start);
    if (end == std::string::npos) end = dir.size();
    // Empty pieces from doubled or leading slashes are skipped; e.g. "//a///b/c" gives dir
    // "//a///b", walked as "a" then "b", with leaf "c".
    if (end > start) {
      std::string name = dir.substr(start, end - start);
      UniqueFd next(::openat(current.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!next.Valid()) return errno;
      // The previous folder's descriptor is closed by the move, so the walk holds one folder at a
      // time however deep the path.
      current = std::move(next);
    }
    start = end + 1;
  }
  parent = std::move(current);
  return 0;
}

int OpenNative(const std::string& native, int flags, mode_t mode, UniqueFd& out) {
  UniqueFd fd(::open(native.c_str(), flags, mode));
  // Only ENAMETOOLONG leads to the walk; any other failure is returned as open reported it.
  if (!fd.Valid() && errno == ENAMETOOLONG) {
    UniqueFd parent;
    std::string leaf;
    if (int err = WalkToParent(native, parent, leaf)) return err;
    fd = UniqueFd(::openat(parent.Get(), leaf.c_str(), flags, mode));
  }
  if (!fd.Valid()) return errno;
  out = std::move(fd);
  return 0;
}

int StatAt(int dirFd, const char* name, FileStatus& out) {
  // The entry itself first: for anything but a link (nearly every entry) that is the one call.
  struct stat st;
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISLNK(st.st_mode)) {
    Describe(st, out);
    return 0;
  }
  struct stat target;
  // This second call follows the link.
  if (::fstatat(dirFd, name, &target, 0) == 0) {
    Describe(target, out);
    out.Link = true;
    return 0;
  }
  const int err = errno;
  Describe(st, out);
  out.Link = true;
  // A missing target makes a dangling link; any other error marks the entry unreadable with that
  // error. Both return 0 so the caller still gets the entry.
  if (err == ENOENT) {
    out.Kind = EntryKind::DanglingLink;
  } else {
    out.Kind = EntryKind::Unreadable;
    out.Error = err;
  }
  return 0;
}

int Lock(int fd, Sharing sharing) {
  // With LOCK_NB a lock held by another fails at once instead of waiting.
  if (::flock(fd, (sharing == Sharing::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) return errno;
  return 0;
}

}  // namespace platform::posix
