// The tests' helpers that reach the system: a temporary folder, files, and running a shell
// command. Free of the component's types, so a file that includes <windows.h> can use it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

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

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
void MakeDirs(const std::string& path);
bool FileExists(const std::string& path);
// The names in a folder, hidden ones too, sorted, one per line.
std::string FolderNames(const std::string& folder);
int64_t FileSize(const std::string& path);
// Runs a shell command; its exit status, and its standard output in *output when given.
int RunCommand(const std::string& command, std::string* output = nullptr);
// s quoted for the shell.
std::string ShellQuote(const std::string& s);
// The platform layer's descriptor for a descriptor of the C runtime (on Windows, its handle).
int PlatformDescriptor(int fd);
// Count of open file descriptors of this process (of its open handles on Windows).
int OpenDescriptorCount();
// The count once it has come down to at most expected, or what it is after five seconds. Under wine
// the count holds the handles of threads that are still ending (the library's, and wine's own) for a
// moment after a job; a leaked descriptor or handle stays.
inline int SettledDescriptorCount(int expected) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int count = OpenDescriptorCount();
  while (count > expected && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    count = OpenDescriptorCount();
  }
  return count;
}

#ifdef _WIN32
#include <sys/stat.h>
#include <sys/types.h>

// The C runtime's stat of a path given in UTF-8 (its narrow stat takes the ANSI code page).
int WideStat(const std::string& path, struct _stat64& st);
// A file's last write time as the system keeps it, in 100 ns units since 1601; and setting it.
uint64_t WindowsWriteTime(const std::string& path);
void SetWindowsWriteTime(const std::string& path, uint64_t time);
// POSIX's reads and writes at an offset, which the C runtime lacks (through its descriptor's
// handle, so its text mode changes no byte).
ssize_t pread(int fd, void* data, size_t size, long long offset);
ssize_t pwrite(int fd, const void* data, size_t size, long long offset);
#endif

// The Windows build, whose suites run under wine: a case that needs what Windows has not (POSIX
// modes and owners, FIFOs, a limit on the size of files) skips itself there, saying why.
#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// Sets a file's permission bits. The Windows build sets them on the Unix side, through the shell:
// wine shows them to a Windows program as the file's access list.
bool SetFileMode(const std::string& path, unsigned mode);
// Makes a FIFO at path; false where it cannot (always in the Windows build: Windows has none).
bool MakeFifo(const std::string& path);
// Whether GiveFileTo can give a file away: as root on POSIX; never in the Windows build, where
// wine reports the caller as every file's owner.
bool CanGiveFilesAway();
// Gives the file to the user and the group numbered user; false when it cannot.
bool GiveFileTo(const std::string& path, int user);

// Files held against every reader while it lives, as another program holds them: on POSIX an
// exclusive lock (flock), which refuses the shared one the component takes to read; on Windows an
// open that shares nothing. Release lets them go.
class HeldFiles {
 public:
  HeldFiles() = default;
  ~HeldFiles() { Release(); }
  HeldFiles(const HeldFiles&) = delete;
  HeldFiles& operator=(const HeldFiles&) = delete;
  // False when the file could not be held.
  bool Hold(const std::string& path);
  void Release();

 private:
  std::vector<intptr_t> FHeld;  // descriptors on POSIX, handles on Windows
};

// The heap's bytes in use, in KiB (every arena's and its mapped blocks on Linux, the busy blocks of
// every heap of the process on Windows): what a leak grows, whatever the machine's load does to the
// free pages and so to the resident size. And the resident size (the working set on Windows).
long HeapInUseKiB();
long ResidentKiB();

// Limits the size of files this process may write (a full disk, as writers see it) while it
// lives; writes past the limit fail with EFBIG instead of a signal. Windows has no per-process
// limit on file sizes: there it throws, and the cases that need one skip themselves first.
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
