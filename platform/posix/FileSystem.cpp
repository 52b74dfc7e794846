#include "FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "NativeNames.h"
#include "TemporaryRegistry.h"

namespace platform {
namespace {

// 1970-01-01 00:00 UTC in FILETIME ticks (100 ns since 1601-01-01), the unit of FileStatus::LastWrite.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;

void Describe(const struct stat& st, FileStatus& out) {
  bool dir = S_ISDIR(st.st_mode);
  out.Kind = dir ? EntryKind::Directory : S_ISREG(st.st_mode) ? EntryKind::Regular : EntryKind::Special;
  out.Error = 0;
  out.Size = dir ? 0 : int64_t(st.st_size);
  out.LastWrite =
      kUnixEpochTicks + uint64_t(int64_t(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100);
  out.Attributes = dir ? 0x10 : 0x20;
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

// A folder opened for listing, closed however the listing ends.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// For a path too long for one system call: opens its folder one name at a time and gives the
// descriptor and the last name, so the call can be made relative to it.
int WalkToParent(const std::string& native, UniqueFd& parent, std::string& leaf) {
  size_t slash = native.rfind('/');
  leaf = slash == std::string::npos ? native : native.substr(slash + 1);
  std::string dir = slash == std::string::npos ? std::string() : native.substr(0, slash);
  UniqueFd current(::open(!native.empty() && native[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current.Valid()) return errno;
  size_t start = 0;
  while (start < dir.size()) {
    size_t end = dir.find('/', start);
    if (end == std::string::npos) end = dir.size();
    if (end > start) {
      std::string name = dir.substr(start, end - start);
      UniqueFd next(::openat(current.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!next.Valid()) return errno;
      current = std::move(next);
    }
    start = end + 1;
  }
  parent = std::move(current);
  return 0;
}

// open(2) for a path of any length.
int OpenNative(const std::string& native, int flags, mode_t mode, UniqueFd& out) {
  UniqueFd fd(::open(native.c_str(), flags, mode));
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
  if (::fstatat(dirFd, name, &target, 0) == 0) {
    Describe(target, out);
    out.Link = true;
    return 0;
  }
  const int err = errno;
  Describe(st, out);
  out.Link = true;
  if (err == ENOENT) {
    out.Kind = EntryKind::DanglingLink;
  } else {
    out.Kind = EntryKind::Unreadable;
    out.Error = err;
  }
  return 0;
}

int Lock(int fd, Sharing sharing) {
  if (::flock(fd, (sharing == Sharing::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) return errno;
  return 0;
}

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

int ListDirectory(const std::u16string& dir,
                  const std::function<bool(const std::u16string& name, const FileStatus& status)>& visit) {
  UniqueFd fd;
  if (int err = OpenDirectory(dir, fd)) return err;
  return ListDirectoryAt(fd.Get(), visit);
}

int OpenDirectory(const std::u16string& path, UniqueFd& out) {
  std::string native = NativePath(path);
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
    errno = 0;
    struct dirent* e = ::readdir(d.get());
    if (e == nullptr) return errno;
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    FileStatus status;
    int err = StatAt(dirFd, name, status);
    if (err == ENOENT) continue;  // vanished since it was listed
    if (err != 0) {
      status = FileStatus();
      status.Kind = EntryKind::Unreadable;
      status.Error = err;
    }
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
  std::string through = "/proc/self/fd/" + std::to_string(dirFd) + "/" + NativePath(name);
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(through.c_str(), nullptr), &::free);
  if (!resolved) return errno;
  out = resolved.get();
  return 0;
}

bool NameMatches(const std::u16string& pattern, const std::u16string& name) {
  if (pattern == u"*.*" || pattern == u"*") return true;
  return ::fnmatch(NativePath(pattern).c_str(), NativePath(name).c_str(), FNM_PERIOD) == 0;
}

int OpenFile(const std::u16string& path, Access access, Disposition disposition, Sharing sharing,
             UniqueFd& out, FileStatus* opened) {
  int flags = O_CLOEXEC | O_NONBLOCK | (access == Access::Read ? O_RDONLY : O_RDWR);
  if (disposition == Disposition::CreateAlways) flags |= O_CREAT;
  if (disposition == Disposition::CreateNew) flags |= O_CREAT | O_EXCL;
  std::string native = NativePath(path);
  UniqueFd fd;
  if (int err = OpenNative(native, flags, 0666, fd)) return err;
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;  // a FIFO or device: never read from it
  // Regular files ignore O_NONBLOCK; clear it all the same so reads stay ordinary. The status
  // flags are the ones just opened with (F_SETFL takes no others), so they need no asking.
  ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  if (int err = Lock(fd.Get(), sharing)) return err;
  // Truncate only once the lock is held, so a file in use by another writer is left alone.
  if (disposition == Disposition::CreateAlways && ::ftruncate(fd.Get(), 0) != 0) return errno;
  if (opened != nullptr) {
    Describe(st, *opened);
    if (disposition == Disposition::CreateAlways) opened->Size = 0;
  }
  out = std::move(fd);
  return 0;
}

int ReadAt(int fd, void* data, size_t size, int64_t offset, size_t& got) {
  got = 0;
  char* p = static_cast<char*>(data);
  while (got < size) {
    ssize_t n = ::pread(fd, p + got, size - got, off_t(offset) + off_t(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  return 0;
}

int WriteAt(int fd, const void* data, size_t size, int64_t offset, size_t& written) {
  written = 0;
  const char* p = static_cast<const char*>(data);
  while (written < size) {
    ssize_t n = ::pwrite(fd, p + written, size - written, off_t(offset) + off_t(written));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    written += size_t(n);
  }
  return 0;
}

int SeekFile(int fd, int64_t offset, int origin, int64_t& position) {
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd, off_t(offset), whence);
  if (r < 0) {
    position = -1;
    return errno;
  }
  position = int64_t(r);
  return 0;
}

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

namespace {

std::u16string ParentOf(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  if (slash == std::u16string::npos) return u".";
  return slash == 0 ? u"/" : path.substr(0, slash);
}

}  // namespace

bool BelongsToRightfulOwner(const std::u16string& path, const FileStatus& status) {
  if (status.Owner == ::geteuid()) return true;
  // Only the owner of a folder that others may write into has a say over its names.
  FileStatus folder;
  if (StatPath(ParentOf(path), folder) != 0) return false;
  return folder.Owner == status.Owner || (folder.Mode & 022) == 0;
}

void TakeOverOwnership(int fd, const std::u16string& path, const FileStatus& replaced) {
  // A file of somebody else in a folder that others may write into may have been put under the
  // name before the first publish, to be given the archive this process publishes.
  if (!BelongsToRightfulOwner(path, replaced)) return;
  // Owner and group only where this process may give them (root, or a group of its own); the
  // mode in any case, without set-id bits, which a changed owner would not keep.
  if (::fchown(fd, uid_t(replaced.Owner), gid_t(replaced.Group)) != 0 &&
      ::fchown(fd, uid_t(-1), gid_t(replaced.Group)) != 0) {
    // neither: the new file keeps this process's owner and group
  }
  if (::fchmod(fd, mode_t(replaced.Mode & 0777)) != 0) {
    // the mode the umask gave it stays
  }
}

uint32_t EffectiveUser() {
  return uint32_t(::geteuid());
}

bool WritableOnlyByMe(const FileStatus& status) {
  return !status.Link && status.Kind == EntryKind::Regular && status.Owner == uint32_t(::geteuid()) &&
         status.Links == 1 && (status.Mode & 022) == 0;
}

int RestrictToOwner(int fd) {
  return ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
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

bool NameFits(const std::u16string& name) {
  return NativePath(name).size() <= NAME_MAX;
}

bool NamesFollowWindowsRules() {
  return false;
}

int DuplicateHandle(int fd, UniqueFd& out) {
  UniqueFd dup(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!dup.Valid()) return errno;
  out = std::move(dup);
  return 0;
}

int LinkFile(const std::u16string& existing, const std::u16string& newName) {
  return ::link(NativePath(existing).c_str(), NativePath(newName).c_str()) == 0 ? 0 : errno;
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

int SetLastWriteTime(int fd, int64_t unixSeconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(unixSeconds);
  times[1].tv_nsec = 0;
  return ::futimens(fd, times) == 0 ? 0 : errno;
}

int RemoveFile(const std::u16string& path) {
  return ::unlink(NativePath(path).c_str()) == 0 ? 0 : errno;
}

int RenameFile(const std::u16string& from, const std::u16string& to, bool replace) {
  std::string a = NativePath(from), b = NativePath(to);
  int r = ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), replace ? 0 : RENAME_NOREPLACE);
  if (r == 0) return 0;
  if (replace || errno != EINVAL) return errno;
  // A file system without RENAME_NOREPLACE: a hard link fails on an existing target just as well.
  if (::link(a.c_str(), b.c_str()) != 0) return errno;
  ::unlink(a.c_str());
  return 0;
}

int ShareLock(UniqueFd& fd) {
  return Lock(fd.Get(), Sharing::ShareRead);
}

int SyncFile(int fd) {
  return ::fsync(fd) == 0 ? 0 : errno;
}

int SyncFolder(const std::u16string& path) {
  std::string native = NativePath(path);
  if (native.empty()) native = ".";
  UniqueFd fd(::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return errno;
  // Some file systems cannot flush a folder; their renames are as safe as they get.
  if (::fsync(fd.Get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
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

int64_t NowUnixSeconds() {
  return int64_t(::time(nullptr));
}

int32_t LocalOffsetSeconds(int64_t unixSeconds) {
  time_t t = time_t(unixSeconds);
  struct tm local;
  if (::localtime_r(&t, &local) == nullptr) return 0;
  return int32_t(local.tm_gmtoff);
}

int64_t LocalCalendarToUnix(int year, int month, int day, int hour, int minute, int second) {
  struct tm local = {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return int64_t(::mktime(&local));
}

std::string ErrorText(int code) {
  return std::strerror(code);
}

void UpperCaseUnits(std::u16string& text) {
  static locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  for (char16_t& c : text) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x80) {
      if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
      continue;
    }
    if (utf8 == nullptr) continue;
    wint_t upper = ::towupper_l(wint_t(c), utf8);
    if (upper < 0x10000) c = char16_t(upper);
  }
}

}  // namespace platform
