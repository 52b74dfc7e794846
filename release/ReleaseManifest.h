// A release folder as an incremental patch sees it: every file with its size, last-write time
// and SHA-256 of its content, and every folder; written to and read from a JSON manifest.
//
// Paths are relative to the release folder, with "/" between folders, in the component's form
// (UTF-16; a "\" byte inside a name is U+F05C). In the manifest they are JSON strings, the "\"
// as itself. A name that is not UTF-8 never reaches a manifest: the walk refuses it.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ArchiveTypes.h"
#include "FolderWalker.h"

struct TReleaseFile {
  WideString Path;
  int64_t Size = 0;
  uint64_t LastWrite = 0;  // last-write time, FILETIME ticks (100 ns since 1601 UTC)
  std::string Sha256;      // 64 lower-case hex digits; empty until hashed
};

struct TRelease {
  std::vector<TReleaseFile> Files;  // sorted by path
  std::vector<WideString> Folders;  // sorted
};

// A release folder, a manifest or a file of a release that cannot be used; what() says why.
class TReleaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr int kManifestVersion = 1;

// Walks a release folder: its files (sizes and times, not yet hashed) and folders. Fails on
// what a patch could not carry faithfully: a folder that cannot be read, a broken link, a
// FIFO, socket or device. skip tells entries to leave out (the archive being written).
TRelease WalkRelease(const WideString& folder, const TFolderWalker::TSkip& skip = {},
                     bool followOutsideLinks = false);
// Hashes the files that want says to, on all cores, reading each once; their size and time
// become those of the file as it was read.
void HashRelease(const WideString& folder, TRelease& release,
                 const std::function<bool(const TReleaseFile&)>& want = {});

// The manifest's text: the same release gives the same bytes.
std::string ManifestText(const TRelease& release);
// The largest manifest read: a file's entry takes some 200 bytes, so this is over a million files,
// yet it stays a bound on the memory a manifest planted in its place can take.
constexpr size_t kMaxManifestBytes = size_t(256) << 20;

// The text of a manifest file: only a regular file, of at most kMaxManifestBytes, is read.
std::string ReadManifestFile(const WideString& path);
// Reads a manifest; refuses one of another format or version, and one whose paths leave the
// folder ("..", absolute) or repeat.
TRelease ParseManifest(const std::string& text);
