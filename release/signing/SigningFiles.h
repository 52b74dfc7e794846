// The files of the signing code, read and written through the platform layer: key and signature
// files read whole within a bound, created so that they never overwrite nor follow a link, with
// their modes, flushed and replaced atomically, and a password read from a file or from the
// terminal with echo off. Failures are thrown as TSigningError naming the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "SecretBytes.h"
#include "UniqueFd.h"

namespace signing_files {

// Bounds on the files read whole, by kind. minisign allows an untrusted comment of 1 KiB and a
// trusted comment of 8 KiB, so its own files stay well below these; anything larger was planted.
constexpr size_t kMaxSignatureFileBytes = 16 * 1024;
constexpr size_t kMaxKeyFileBytes = 4 * 1024;

// The file's bytes; nullopt when it does not exist. Only a regular file of at most limit bytes is
// read: a FIFO, device or socket is refused without waiting on it, and a larger file without
// reading it (TSigningError naming the file, as for other failures).
std::optional<std::string> ReadWholeFile(const std::string& path, size_t limit);
bool PathExists(const std::string& path);  // also a broken link
// A secret key file's bytes, on the same terms; refused (TSigningError) when it belongs to another
// user (naming the owner), or when group or others may read or write it.
std::string ReadPrivateFile(const std::string& path);

// Creates path (never overwriting, never through a link) with the mode, writes and flushes it;
// on failure nothing is left.
void CreateNewFile(const std::string& path, const std::string& bytes, unsigned mode);
// Replaces path whole: writes a hidden temporary beside it, flushes it and renames it over path.
void ReplaceFile(const std::string& path, const std::string& bytes);
void RemoveFile(const std::string& path);

// Reads a regular file from start to end; a FIFO, device or socket is refused (TSigningError)
// when it is opened, so a planted one can neither block the reader nor feed it without end.
class TFileReader {
 public:
  explicit TFileReader(const std::string& path);
  ~TFileReader();
  TFileReader(const TFileReader&) = delete;
  TFileReader& operator=(const TFileReader&) = delete;
  // Up to size bytes; 0 at the end.
  size_t Read(uint8_t* buffer, size_t size);
  int64_t Size() const;

 private:
  std::string FPath;
  platform::UniqueFd FFile;
};

// The first line of a password file (without its line break), at most capacity bytes.
TSecretBytes ReadPasswordFile(const std::string& path, size_t capacity);
// Asks for a password on the process's terminal with echo off (restored also after Ctrl+C);
// throws TSigningError when there is no terminal.
TSecretBytes ReadPasswordFromTerminal(const std::string& prompt, size_t capacity);

}  // namespace signing_files
