#include "Posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "SigningError.h"

namespace posix {

namespace {

std::string Failure(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

class TFd {
 public:
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  int Close() { return ::close(std::exchange(FFd, -1)); }
  int Release() { return std::exchange(FFd, -1); }

 private:
  int FFd;
};

void WriteAll(int fd, const std::string& bytes, const std::string& path) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw TSigningError(Failure("cannot write", path, errno));
    done += size_t(n);
  }
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a rename or creation in the folder durable.
void SyncFolder(const std::string& path) {
  TFd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) ::fsync(dir.Get());
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "no regular file";
}

[[noreturn]] void RefuseKind(const std::string& path, mode_t mode) {
  throw TSigningError("cannot read " + path + ": it is " + KindOf(mode) + ", not a regular file");
}

// Opens path for reading only when it is a regular file (a link is followed to one); st is then
// its status. A file of another kind is refused (TSigningError) before it is opened where a stat
// shows it, and by fstat after the open otherwise: O_NONBLOCK keeps the open of a FIFO from
// waiting for a writer, and is cleared once the file is known to be regular. -1 with errno when
// the file cannot be opened.
int OpenRegularFile(const std::string& path, struct stat& st) {
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) RefuseKind(path, st.st_mode);
  TFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0) return -1;
  if (::fstat(fd.Get(), &st) != 0) throw TSigningError(Failure("cannot read", path, errno));
  if (!S_ISREG(st.st_mode)) RefuseKind(path, st.st_mode);
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    throw TSigningError(Failure("cannot read", path, errno));
  return fd.Release();
}

// Reads to the end, at most limit bytes, into one buffer reserved for them all, so a secret
// leaves no stale copies behind (the caller wipes the result). A longer file is refused: what
// lies past the limit is never read.
std::string ReadFd(int fd, const std::string& path, size_t limit) {
  std::string bytes;
  bytes.reserve(limit + 1);
  char buffer[4096];
  for (;;) {
    const size_t wanted = std::min(sizeof buffer, limit + 1 - bytes.size());
    ssize_t n = ::read(fd, buffer, wanted);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      sodium_memzero(buffer, sizeof buffer);
      sodium_memzero(bytes.data(), bytes.size());
      throw TSigningError(Failure("cannot read", path, error));
    }
    if (n == 0) break;
    bytes.append(buffer, size_t(n));
    if (bytes.size() > limit) {
      sodium_memzero(buffer, sizeof buffer);
      sodium_memzero(bytes.data(), bytes.size());
      throw TSigningError("cannot read " + path + ": larger than the " + std::to_string(limit) +
                          " bytes such a file may have; refused");
    }
  }
  sodium_memzero(buffer, sizeof buffer);
  return bytes;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path, size_t limit) {
  struct stat st;
  TFd fd(OpenRegularFile(path, st));
  if (fd.Get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw TSigningError(Failure("cannot read", path, errno));
  }
  return ReadFd(fd.Get(), path, limit);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string ReadPrivateFile(const std::string& path) {
  struct stat st;
  TFd fd(OpenRegularFile(path, st));
  if (fd.Get() < 0) throw TSigningError(Failure("cannot read", path, errno));
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    throw TSigningError("secret key " + path + " can be read or written by other users (mode " + mode +
                        "); refused. Make it private: chmod 600 " + path);
  }
  return ReadFd(fd.Get(), path, kMaxKeyFileBytes);
}

void CreateNewFile(const std::string& path, const std::string& bytes, unsigned mode) {
  TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.Get() < 0) {
    if (errno == EEXIST) throw TSigningError(path + " exists; it is not overwritten");
    throw TSigningError(Failure("cannot create", path, errno));
  }
  try {
    if (::fchmod(fd.Get(), mode) != 0) throw TSigningError(Failure("cannot set the mode of", path, errno));
    WriteAll(fd.Get(), bytes, path);
    if (::fsync(fd.Get()) != 0 || fd.Close() != 0) throw TSigningError(Failure("cannot write", path, errno));
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
  SyncFolder(path);
}

void ReplaceFile(const std::string& path, const std::string& bytes) {
  const size_t slash = path.rfind('/');
  const std::string temporary = slash == std::string::npos
                                    ? ".partial-" + path
                                    : path.substr(0, slash + 1) + ".partial-" + path.substr(slash + 1);
  ::unlink(temporary.c_str());  // left by a killed run
  CreateNewFile(temporary, bytes, 0644);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw TSigningError(Failure("cannot replace", path, error));
  }
  SyncFolder(path);
}

void RemoveFile(const std::string& path) {
  ::unlink(path.c_str());
}

TFileReader::TFileReader(const std::string& path) : FPath(path) {
  struct stat st;
  FFd = OpenRegularFile(path, st);
  if (FFd < 0) throw TSigningError(Failure("cannot read", path, errno));
  ::posix_fadvise(FFd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

TFileReader::~TFileReader() {
  ::close(FFd);
}

size_t TFileReader::Read(uint8_t* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(FFd, buffer, size);
    if (n >= 0) return size_t(n);
    if (errno != EINTR) throw TSigningError(Failure("cannot read", FPath, errno));
  }
}

int64_t TFileReader::Size() const {
  struct stat st;
  if (::fstat(FFd, &st) != 0) throw TSigningError(Failure("cannot read", FPath, errno));
  return st.st_size;
}

namespace {

// Reads one line into a secret buffer, one byte at a time so nothing past the line is consumed.
TSecretBytes ReadSecretLine(int fd, size_t capacity, const std::string& source) {
  TSecretBytes line(capacity);
  size_t size = 0;
  for (;;) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw TSigningError(Failure("cannot read the password from", source, errno));
    if (n == 0 || c == '\n') break;
    if (size == capacity) throw TSigningError("the password from " + source + " is too long");
    line.Data()[size++] = uint8_t(c);
  }
  if (size > 0 && line.Data()[size - 1] == '\r') --size;
  line.SetSize(size);
  return line;
}

// The terminal's settings before echo was turned off, for the signal handler to restore.
int gTerminal = -1;
struct termios gSaved;
struct sigaction gSavedInt, gSavedTerm, gSavedHup;

void RestoreAndResignal(int signal) {
  ::tcsetattr(gTerminal, TCSAFLUSH, &gSaved);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Echo off while it lives; the settings come back also when a signal ends the process.
class TEchoOff {
 public:
  explicit TEchoOff(int fd) {
    if (::tcgetattr(fd, &gSaved) != 0) return;
    gTerminal = fd;
    struct sigaction action {};
    action.sa_handler = RestoreAndResignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &gSavedInt);
    ::sigaction(SIGTERM, &action, &gSavedTerm);
    ::sigaction(SIGHUP, &action, &gSavedHup);
    struct termios quiet = gSaved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  ~TEchoOff() {
    if (gTerminal < 0) return;
    ::tcsetattr(gTerminal, TCSAFLUSH, &gSaved);
    ::sigaction(SIGINT, &gSavedInt, nullptr);
    ::sigaction(SIGTERM, &gSavedTerm, nullptr);
    ::sigaction(SIGHUP, &gSavedHup, nullptr);
    gTerminal = -1;
  }
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;
};

}  // namespace

TSecretBytes ReadPasswordFile(const std::string& path, size_t capacity) {
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) throw TSigningError(Failure("cannot read the password file", path, errno));
  return ReadSecretLine(fd.Get(), capacity, path);
}

TSecretBytes ReadPasswordFromTerminal(const std::string& prompt, size_t capacity) {
  TFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (tty.Get() < 0 || !::isatty(tty.Get()))
    throw TSigningError("no terminal to ask the password on; give --password-file FILE");
  TEchoOff echoOff(tty.Get());  // before the prompt: nothing typed after it may be echoed
  WriteAll(tty.Get(), prompt, "the terminal");
  return ReadSecretLine(tty.Get(), capacity, "the terminal");
}

}  // namespace posix
