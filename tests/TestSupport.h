// Small helpers shared by the tests: a temporary folder, files, UTF-8 <-> UTF-16, and running
// the 7-Zip command line as an independent reader.
#pragma once

#include <cstdint>
#include <string>

#include "ArchiveTypes.h"

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

WideString W(const std::string& utf8);
std::string U8(const WideString& wide);

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
void MakeDirs(const std::string& path);
bool FileExists(const std::string& path);
// The names in a folder, hidden ones too, sorted, one per line.
std::string FolderNames(const std::string& folder);
int64_t FileSize(const std::string& path);
// Runs a shell command; its exit status, and its standard output in *output when given.
int RunCommand(const std::string& command, std::string* output = nullptr);
std::string ShellQuote(const std::string& s);
// Count of open file descriptors of this process.
int OpenDescriptorCount();
// Deterministic bytes that do not compress.
std::string RandomBytes(size_t size, uint32_t seed);

// Limits the size of files this process may write (a full disk, as writers see it) while it
// lives; writes past the limit fail with EFBIG instead of a signal.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  uint64_t FSavedCurrent, FSavedMaximum;
  void (*FSavedHandler)(int);
};

#include <map>
#include <vector>

#include "BoundLibrary.h"
#include "SevenZip.h"

// The component's bound library, which only tests look at.
struct TSevenZipProbe {
  static IInArchive* InArchive(TSevenZip& zip) { return zip.FLibrary->InArchive.Get(); }
  static IOutArchive* OutArchive(TSevenZip& zip) { return zip.FLibrary->OutArchive.Get(); }
  static CreateObjectFunc CreateObject(TSevenZip& zip) { return zip.FLibrary->CreateObject; }
};

// The items of an archive as `7zz l -slt` reports them, one map of "Key = Value" per item.
std::vector<std::map<std::string, std::string>> ListWith7zz(const std::string& archive);
// Whether libarchive's bsdtar, a reader that shares no code with 7-Zip, extracts the archive into
// folder with every file and folder equal to those of tree (diff -r).
bool BsdtarRestores(const std::string& archive, const std::string& folder, const std::string& tree);
// A component path with "/" for its "\" separators, to compare with the tree's paths.
std::string Slashes(std::string path);
// Sets the packing tool's settings and packs folder into archive; Add's result.
int32_t PackFolder(TSevenZip& zip, const std::string& folder, const std::string& archive);
// Bytes that look like a Windows executable (a PE header, then call-heavy code): for i386, which
// 7-Zip puts through its x86 filter, or for ARM64 (PE32+), through its ARM64 filter.
enum class TMachine { I386, Arm64 };
std::string MakeExecutable(size_t size, TMachine machine = TMachine::I386);
// A small patch-like tree: text, empty file, empty folder, sub-folders, Chinese names, executables.
void MakePatchTree(const std::string& root);
