/*
 * Implements the platform layer over Linux system calls: paths become native byte names through
 * NativePath, and results are 0 or an errno value. StatAt and Describe fill a FileStatus for
 * single paths and directory listings alike, turning stat data into FILETIME ticks and Windows
 * attribute bits. OpenFile opens, type-checks and flock-locks files, and CopyFileExclusive builds
 * on it. ReadAt and WriteAt use positional I/O, so they neither depend on nor move a descriptor's
 * offset.
 */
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
#include <cstring>
#include <ctime>

#include "NativeNames.h"

namespace platform {
namespace {

constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;  // 1970-01-01 in FILETIME ticks

// The time is seconds times 10^7 plus nanoseconds / 100 past kUnixEpochTicks, so 1 s and 500 ns
// after 1970 gives kUnixEpochTicks + 10000005. Directories report size 0 and 0x10, everything else
// 0x20, with 0x01 added when the owner's write bit is clear.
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
}

// Follows links first and, on failure, looks at the entry itself. If that fails too, the first
// error is returned and out is untouched. Otherwise it succeeds: a link with a missing target
// becomes DanglingLink, and any other failure becomes Unreadable carrying the first error.
int StatAt(int dirFd, const char* name, FileStatus& out) {
  struct stat st;
  if (::fstatat(dirFd, name, &st, 0) == 0) {
    Describe(st, out);
    return 0;
  }
  int err = errno;
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return err;
  Describe(st, out);
  if (S_ISLNK(st.st_mode) && err == ENOENT) {
    out.Kind = EntryKind::DanglingLink;
  } else {
    out.Kind = EntryKind::Unreadable;
    out.Error = err;
  }
  return 0;
}

int Lock(int fd, Sharing sharing) {
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting.
  if (::flock(fd, (sharing == Sharing::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) return errno;
  return 0;
}

}  // namespace

int StatPath(const std::u16string& path, FileStatus& out) {
  std::string native = NativePath(path);
  return StatAt(AT_FDCWD, native.c_str(), out);
}

int StatHandle(int fd, FileStatus& out) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  Describe(st, out);
  return 0;
}

int ListDirectory(const std::u16string& dir,
                  const std::function<bool(const std::u16string& name, const FileStatus& status)>& visit) {
  std::string native = NativePath(dir);
  if (native.empty()) native = ".";
  DIR* d = ::opendir(native.c_str());
  if (d == nullptr) return errno;
  int fd = ::dirfd(d);
  int result = 0;
  for (;;) {
    // readdir returns null both at the end and on error; clearing errno first tells them apart, so
    // a normal end gives 0.
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (e == nullptr) {
      result = errno;
      break;
    }
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    FileStatus status;
    // Resolving relative to the directory's descriptor finds the bare name inside dir, whatever
    // the working directory is.
    int err = StatAt(fd, name, status);
    if (err == ENOENT) continue;  // vanished since it was listed
    if (err != 0) {
      // Any other failure still reaches visit, as an Unreadable entry with its error and all other
      // fields reset.
      status = FileStatus();
      status.Kind = EntryKind::Unreadable;
      status.Error = err;
    }
    if (!visit(ComponentName(name), status)) break;
  }
  ::closedir(d);
  return result;
}

bool NameMatches(const std::u16string& pattern, const std::u16string& name) {
  // These patterns are answered without fnmatch, so they also match names starting with a dot,
  // which FNM_PERIOD would keep from a leading wildcard.
  if (pattern == u"*.*" || pattern == u"*") return true;
  return ::fnmatch(NativePath(pattern).c_str(), NativePath(name).c_str(), FNM_PERIOD) == 0;
}

int OpenFile(const std::u16string& path, Access access, Disposition disposition, Sharing sharing,
             UniqueFd& out) {
  // O_NONBLOCK keeps open from waiting on a FIFO with no writer, so the type checks below can
  // reject it. CreateAlways uses O_CREAT without O_TRUNC.
  int flags = O_CLOEXEC | O_NONBLOCK | (access == Access::Read ? O_RDONLY : O_RDWR);
  if (disposition == Disposition::CreateAlways) flags |= O_CREAT;
  if (disposition == Disposition::CreateNew) flags |= O_CREAT | O_EXCL;
  std::string native = NativePath(path);
  UniqueFd fd(::open(native.c_str(), flags, 0666));
  if (!fd.Valid()) return errno;
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;  // a FIFO or device: never read from it
  // Regular files ignore O_NONBLOCK; clear it all the same so reads stay ordinary.
  ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  if (int err = Lock(fd.Get(), sharing)) return err;
  // Truncate only once the lock is held, so a file in use by another writer is left alone.
  if (disposition == Disposition::CreateAlways && ::ftruncate(fd.Get(), 0) != 0) return errno;
  out = std::move(fd);
  return 0;
}

// pread leaves the descriptor's offset alone. Short reads are repeated and EINTR is retried; at
// end of file the result is 0 with got < size.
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
    // A write that makes no progress would loop forever, so it is reported as ENOSPC.
    if (n == 0) return ENOSPC;
    written += size_t(n);
  }
  return 0;
}

int SeekFile(int fd, int64_t offset, int origin, int64_t& position) {
  // origin 0 maps to SEEK_SET, 1 to SEEK_CUR, and any other value to SEEK_END.
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd, off_t(offset), whence);
  if (r < 0) {
    position = -1;
    return errno;
  }
  position = int64_t(r);
  return 0;
}

// The target is created with O_EXCL under an exclusive lock, so an existing target fails with
// EEXIST before any byte is copied. Each pass copies up to 64 KiB at the same offset in both
// files; an empty source gives an empty target.
int CopyFileExclusive(const std::u16string& source, const std::u16string& target) {
  UniqueFd in;
  if (int err = OpenFile(source, Access::Read, Disposition::OpenExisting, Sharing::ShareRead, in)) return err;
  UniqueFd out;
  if (int err = OpenFile(target, Access::ReadWrite, Disposition::CreateNew, Sharing::Exclusive, out))
    return err;
  char buffer[1 << 16];
  int64_t offset = 0;
  for (;;) {
    size_t got = 0, written = 0;
    int err = ReadAt(in.Get(), buffer, sizeof buffer, offset, got);
    if (err == 0 && got > 0) err = WriteAt(out.Get(), buffer, got, offset, written);
    if (err != 0) {
      out.Reset();
      ::unlink(NativePath(target).c_str());  // no half-copied target is left behind
      return err;
    }
    if (got == 0) return 0;
    offset += int64_t(got);
  }
}

int SetLastWriteTime(int fd, int64_t unixSeconds) {
  // UTIME_OMIT keeps the access time; the write time is set to whole seconds.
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
  // RENAME_NOREPLACE makes the rename fail with EEXIST when the target exists and replace is
  // false.
  int r = ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), replace ? 0 : RENAME_NOREPLACE);
  if (r == 0) return 0;
  // Only EINVAL, which means the flag is unsupported, leads to the link fallback; every other
  // error is returned as it is.
  if (replace || errno != EINVAL) return errno;
  // A file system without RENAME_NOREPLACE: a hard link fails on an existing target just as well.
  if (::link(a.c_str(), b.c_str()) != 0) return errno;
  ::unlink(a.c_str());
  return 0;
}

int ShareLock(int fd) {
  return Lock(fd, Sharing::ShareRead);
}

int SyncFile(int fd) {
  return ::fsync(fd) == 0 ? 0 : errno;
}

// Syncing a folder makes the entries created, renamed or removed in it durable; an empty path
// means the current folder.
int SyncFolder(const std::u16string& path) {
  std::string native = NativePath(path);
  if (native.empty()) native = ".";
  UniqueFd fd(::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return errno;
  // Some file systems cannot flush a folder; their renames are as safe as they get.
  if (::fsync(fd.Get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

// For device 8:1 it tries /sys/dev/block/8:1/removable and then /sys/dev/block/8:1/../removable.
// The first file that yields a byte decides, and only "1" means removable.
bool IsRemovableDevice(const std::u16string& path) {
  struct stat st;
  std::string native = NativePath(path);
  if (native.empty()) native = ".";
  if (::stat(native.c_str(), &st) != 0) return false;
  unsigned maj = major(st.st_dev), min = minor(st.st_dev);
  // A partition carries no flag of its own: its disk, one level up, does.
  for (const char* suffix : {"/removable", "/../removable"}) {
    std::string flag = "/sys/dev/block/" + std::to_string(maj) + ":" + std::to_string(min) + suffix;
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
  // tm_gmtoff is seconds east of UTC, for example 3600 one hour ahead.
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
  // -1 leaves daylight saving to mktime, which also normalises out-of-range fields and returns -1
  // on failure.
  local.tm_isdst = -1;
  return int64_t(::mktime(&local));
}

std::string ErrorText(int code) {
  return std::strerror(code);
}

void UpperCaseUnits(std::u16string& text) {
  // The locale is made once per process; if it cannot be made, only ASCII letters change.
  static locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  for (char16_t& c : text) {
    // Surrogate halves have no upper-case form of their own, and upper-case results beyond one
    // unit are not applied.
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
