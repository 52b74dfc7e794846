/*
 * Small POSIX file helpers that each return 0 or an errno value. They cover opening only regular
 * files, checking a file's owner against the effective user, and reads and writes that retry on
 * EINTR. They also cover the steps of writing a file under a new name: exclusive create, full
 * write, fsync and close, rename, and fsync of the folder. The functions keep no shared state;
 * callers chain them in that order themselves.
 */
#include "SmallFiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {
namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Folder;
  if (S_ISFIFO(mode)) return FileKind::Fifo;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
  return FileKind::Other;
}

// The folder part of path: "a/b" gives "a", "/a" gives "/", and a bare "a" gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int OpenRegularFile(const std::string& path, UniqueFd& out, FileKind& kind, uint32_t& mode) {
  out.Reset();
  struct stat st;
  // A name that is not a regular file is reported by kind alone, with out left empty and 0
  // returned; when stat itself fails, the open below reports the error.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    kind = KindOf(st.st_mode);
    return 0;
  }
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is cleared once the file is
  // known to be regular.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) return errno;
  // Checked again on the open descriptor, since the name may now lead to something other than what
  // stat saw.
  if (::fstat(fd.Get(), &st) != 0) return errno;
  kind = KindOf(st.st_mode);
  if (kind != FileKind::Regular) return 0;
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  // Only the permission bits are kept, e.g. 0100644 gives 0644.
  mode = uint32_t(st.st_mode & 07777);
  out = std::move(fd);
  return 0;
}

int FileOwnedByMe(int fd, bool& mine, std::string& owner) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  mine = st.st_uid == ::geteuid();
  owner.clear();
  if (mine) return 0;
  std::vector<char> buffer(4096);
  struct passwd entry, *found = nullptr;
  // ERANGE asks for a bigger buffer: tried with 4096, 8192, 16384, 32768 and 65536 bytes at most,
  // then given up, leaving found null.
  while (::getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < 65536)
    buffer.resize(buffer.size() * 2);
  // "name (uid 1000)" when the user database knows the uid, else "uid 1000".
  owner = found != nullptr ? std::string(found->pw_name) + " (uid " + std::to_string(st.st_uid) + ")"
                           : "uid " + std::to_string(st.st_uid);
  return 0;
}

int OpenForReading(const std::string& path, UniqueFd& out) {
  out.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return out.Valid() ? 0 : errno;
}

int ReadSome(int fd, void* data, size_t size, size_t& got) {
  got = 0;
  for (;;) {
    // A single read: got may be less than size, and 0 means end of file.
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0) {
      got = size_t(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

void AdviseSequential(int fd) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

int FileSize(int fd, int64_t& size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  size = int64_t(st.st_size);
  return 0;
}

int CreateExclusive(const std::string& path, unsigned mode, UniqueFd& out) {
  // O_EXCL with O_NOFOLLOW fails whenever anything, a symbolic link included, already stands under
  // the name.
  out.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!out.Valid()) return errno;
  // The process's umask narrowed the mode given to open.
  if (::fchmod(out.Get(), mode) != 0) return errno;
  return 0;
}

int WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  for (size_t done = 0; done < size;) {
    // Loops because write may take only part of the bytes.
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += size_t(n);
  }
  return 0;
}

int SyncAndClose(UniqueFd& fd) {
  if (::fsync(fd.Get()) != 0) return errno;
  // Released before close so the UniqueFd does not close the descriptor a second time; after a
  // failed fsync it stays open in fd.
  return ::close(fd.Release()) == 0 ? 0 : errno;
}

void SyncParentFolder(const std::string& path) {
  UniqueFd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder that cannot be opened or synced is passed over silently.
  if (dir.Valid()) ::fsync(dir.Get());
}

bool NameExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

int RenameOver(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void RemoveName(const std::string& path) {
  ::unlink(path.c_str());
}

}  // namespace platform
