#include "SigningFiles.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "NativeNames.h"
#include "SigningError.h"
#include "SmallFiles.h"
#include "Terminal.h"

namespace signing_files {

namespace {

std::string Failure(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

void WriteAll(int fd, const std::string& bytes, const std::string& path) {
  if (int error = platform::WriteAll(fd, bytes.data(), bytes.size()))
    throw TSigningError(Failure("cannot write", path, error));
}

const char* KindText(platform::FileKind kind) {
  switch (kind) {
    case platform::FileKind::Folder:
      return "a folder";
    case platform::FileKind::Fifo:
      return "a FIFO";
    case platform::FileKind::Socket:
      return "a socket";
    case platform::FileKind::Device:
      return "a device";
    default:
      return "no regular file";
  }
}

// Opens path for reading only when it is a regular file (a link is followed to one); mode is then
// its permission bits. A file of another kind is refused (TSigningError) without waiting on it.
// 0, or the OS error when the file cannot be opened.
int OpenRegularFile(const std::string& path, platform::UniqueFd& fd, uint32_t& mode) {
  platform::FileKind kind = platform::FileKind::Regular;
  const int error = platform::OpenRegularFile(path, fd, kind, mode);
  if (error == 0 && kind != platform::FileKind::Regular)
    throw TSigningError("cannot read " + path + ": it is " + KindText(kind) + ", not a regular file");
  return error;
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
    size_t got = 0;
    if (const int error = platform::ReadSome(fd, buffer, wanted, got)) {
      sodium_memzero(buffer, sizeof buffer);
      sodium_memzero(bytes.data(), bytes.size());
      throw TSigningError(Failure("cannot read", path, error));
    }
    if (got == 0) break;
    bytes.append(buffer, got);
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
  platform::UniqueFd fd;
  uint32_t mode = 0;
  if (const int error = OpenRegularFile(path, fd, mode)) {
    if (error == ENOENT) return std::nullopt;
    throw TSigningError(Failure("cannot read", path, error));
  }
  return ReadFd(fd.Get(), path, limit);
}

bool PathExists(const std::string& path) {
  return platform::NameExists(path);
}

std::string ReadPrivateFile(const std::string& path) {
  platform::UniqueFd fd;
  uint32_t mode = 0;
  if (const int error = OpenRegularFile(path, fd, mode))
    throw TSigningError(Failure("cannot read", path, error));
  // A key that belongs to another user is that user's to read and rewrite, whatever its mode: a
  // signature made with it (root signing with an operator's key) is not the signer's.
  bool mine = false;
  std::string owner;
  if (const int error = platform::FileOwnedByMe(fd.Get(), mine, owner))
    throw TSigningError(Failure("cannot examine", path, error));
  if (!mine)
    throw TSigningError("secret key " + path + " belongs to " + owner +
                        ", not to the user who signs; refused. Sign with a key of your own");
  if ((mode & 077) != 0) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    throw TSigningError("secret key " + path + " can be read or written by other users (mode " + text +
                        "); refused. Make it private: chmod 600 " + path);
  }
  return ReadFd(fd.Get(), path, kMaxKeyFileBytes);
}

void CreateNewFile(const std::string& path, const std::string& bytes, unsigned mode) {
  platform::UniqueFd fd;
  if (const int error = platform::CreateExclusive(path, mode, fd); error != 0 && !fd.Valid()) {
    if (error == EEXIST) throw TSigningError(path + " exists; it is not overwritten");
    throw TSigningError(Failure("cannot create", path, error));
  } else {
    try {
      // Made, but its mode could not be set: removed below like any other failure.
      if (error != 0) throw TSigningError(Failure("cannot set the mode of", path, error));
      WriteAll(fd.Get(), bytes, path);
      if (const int sync = platform::SyncAndClose(fd))
        throw TSigningError(Failure("cannot write", path, sync));
    } catch (...) {
      platform::RemoveName(path);
      throw;
    }
  }
  platform::SyncParentFolder(path);
}

void ReplaceFile(const std::string& path, const std::string& bytes) {
  const std::string name = platform::FileNameOf(path);
  const std::string temporary = path.substr(0, path.size() - name.size()) + ".partial-" + name;
  platform::RemoveName(temporary);  // left by a killed run
  CreateNewFile(temporary, bytes, 0644);
  if (const int error = platform::RenameOver(temporary, path)) {
    platform::RemoveName(temporary);
    throw TSigningError(Failure("cannot replace", path, error));
  }
  platform::SyncParentFolder(path);
}

void RemoveFile(const std::string& path) {
  platform::RemoveName(path);
}

TFileReader::TFileReader(const std::string& path) : FPath(path) {
  uint32_t mode = 0;
  if (const int error = OpenRegularFile(path, FFile, mode))
    throw TSigningError(Failure("cannot read", path, error));
  platform::AdviseSequential(FFile.Get());
}

TFileReader::~TFileReader() = default;

size_t TFileReader::Read(uint8_t* buffer, size_t size) {
  size_t got = 0;
  if (const int error = platform::ReadSome(FFile.Get(), buffer, size, got))
    throw TSigningError(Failure("cannot read", FPath, error));
  return got;
}

int64_t TFileReader::Size() const {
  int64_t size = 0;
  if (const int error = platform::FileSize(FFile.Get(), size))
    throw TSigningError(Failure("cannot read", FPath, error));
  return size;
}

namespace {

// Reads one line into a secret buffer, one byte at a time so nothing past the line is consumed;
// readSome reads a file (platform::ReadSome) or the terminal (platform::ReadTerminal).
TSecretBytes ReadSecretLine(int fd, size_t capacity, const std::string& source,
                            int (*readSome)(int, void*, size_t, size_t&)) {
  TSecretBytes line(capacity);
  size_t size = 0;
  for (;;) {
    char c;
    size_t got = 0;
    if (const int error = readSome(fd, &c, 1, got))
      throw TSigningError(Failure("cannot read the password from", source, error));
    if (got == 0 || c == '\n') break;
    if (size == capacity) throw TSigningError("the password from " + source + " is too long");
    line.Data()[size++] = uint8_t(c);
  }
  if (size > 0 && line.Data()[size - 1] == '\r') --size;
  line.SetSize(size);
  return line;
}

}  // namespace

TSecretBytes ReadPasswordFile(const std::string& path, size_t capacity) {
  platform::UniqueFd fd;
  if (const int error = platform::OpenForReading(path, fd))
    throw TSigningError(Failure("cannot read the password file", path, error));
  return ReadSecretLine(fd.Get(), capacity, path, platform::ReadSome);
}

TSecretBytes ReadPasswordFromTerminal(const std::string& prompt, size_t capacity) {
  platform::UniqueFd tty;
  if (platform::OpenTerminal(tty) != 0)
    throw TSigningError("no terminal to ask the password on; give --password-file FILE");
  platform::EchoOff echoOff(tty.Get());  // before the prompt: nothing typed after it may be echoed
  if (const int error = platform::WriteTerminal(tty.Get(), prompt))
    throw TSigningError(Failure("cannot write", "the terminal", error));
  return ReadSecretLine(tty.Get(), capacity, "the terminal", platform::ReadTerminal);
}

}  // namespace signing_files
