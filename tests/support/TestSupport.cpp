/*
 * Holds the POSIX side of the test system helpers and the helpers both systems share: temporary
 * folders, file access, shell commands run through popen, resource limits and counts, and
 * independent checks of archives with 7zz and bsdtar. W and U8 convert between the component's
 * UTF-16 names and UTF-8 paths. MakePatchTree builds the sample tree that the packing tests read,
 * filling it with repeatable bytes from MakeExecutable and RandomBytes.
 */
#include "TestSupport.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "NativeNames.h"

// Plain text conversions: a "\" stays a "\" both ways.
WideString W(const std::string& utf8) {
  // Any U+F05C in the converted name becomes "\", undoing U8's POSIX mapping.
  WideString wide = platform::ComponentName(utf8);
  for (char16_t& c : wide)
    if (c == 0xF05C) c = u'\\';
  return wide;
}

std::string U8(const WideString& wide) {
#ifdef _WIN32
  return platform::NativePath(wide);  // which keeps a "\\" as it is on Windows
#else
  WideString copy = wide;
  // On POSIX each "\" becomes U+F05C before NativePath, the mapping that W undoes.
  for (char16_t& c : copy)
    if (c == u'\\') c = 0xF05C;
  return platform::NativePath(copy);
#endif
}

std::string ShellQuote(const std::string& s) {
  // Wraps the text in single quotes; an embedded quote closes the quoting, is escaped and reopens
  // it, so it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string RandomBytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  // One linear congruential step per byte, keeping the state's top byte; the same seed always
  // yields the same bytes.
  for (char& c : bytes) c = char((seed = seed * 1664525u + 1013904223u) >> 24);
  return bytes;
}

#ifndef _WIN32
// The system helpers (TestSystem.h) on POSIX; TestSupportWindows.cpp holds their Windows side.

TempDir::TempDir() {
  std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/ppk.XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so FPath gets the folder it actually made.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

TempDir::~TempDir() {
  // Permissions are restored first so that rm -rf can enter and empty folders a test made
  // unreadable or unwritable.
  RunCommand("chmod -R u+rwx " + ShellQuote(FPath) + " 2>/dev/null; rm -rf " + ShellQuote(FPath));
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void MakeDirs(const std::string& path) {
  RunCommand("mkdir -p " + ShellQuote(path));
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat is used, so a dangling symbolic link still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

int RunCommand(const std::string& command, std::string* output) {
  // Only standard output is captured, which is why callers append 2>&1 to see errors. A command
  // ended by a signal gives -1, as a failed popen does.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  int status = ::pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FolderNames(const std::string& folder) {
  std::string out;
  RunCommand("ls -A " + ShellQuote(folder) + " | LC_ALL=C sort", &out);
  return out;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  struct rlimit saved;
  ::getrlimit(RLIMIT_FSIZE, &saved);
  FSavedCurrent = saved.rlim_cur, FSavedMaximum = saved.rlim_max;
  // SIGXFSZ is ignored while the limit holds, so a write past the limit fails with EFBIG instead
  // of ending the test program; the destructor restores both the handler and the limit.
  FSavedHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {bytes, saved.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  struct rlimit saved = {FSavedCurrent, FSavedMaximum};
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, FSavedHandler);
}

int PlatformDescriptor(int fd) {
  return fd;
}

int OpenDescriptorCount() {
  int count = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (struct dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++count;
  ::closedir(d);
  return count - 1;  // the listing's own descriptor
}

bool SetFileMode(const std::string& path, unsigned mode) {
  return ::chmod(path.c_str(), mode_t(mode)) == 0;
}

bool MakeFifo(const std::string& path) {
  return ::mkfifo(path.c_str(), 0644) == 0;
}

bool CanGiveFilesAway() {
  return ::geteuid() == 0;
}

bool GiveFileTo(const std::string& path, int user) {
  return ::chown(path.c_str(), uid_t(user), gid_t(user)) == 0;
}

bool HeldFiles::Hold(const std::string& path) {
  // O_CLOEXEC keeps the descriptor, and so the lock, out of programs started later; a file already
  // locked elsewhere makes Hold fail.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  FHeld.push_back(fd);
  return true;
}

void HeldFiles::Release() {
  for (const intptr_t fd : FHeld) ::close(int(fd));
  FHeld.clear();
}

long HeapInUseKiB() {
  const struct mallinfo2 info = ::mallinfo2();
  // Bytes handed out by malloc plus those in separately mapped blocks.
  return long((info.uordblks + info.hblkhd) / 1024);
}

long ResidentKiB() {
  const std::string statm = ReadFile("/proc/self/statm");
  long pages = 0, resident = 0;
  std::sscanf(statm.c_str(), "%ld %ld", &pages, &resident);
  // The second field of statm is resident pages; with 4096-byte pages each one counts as 4 KiB.
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}
#endif

#include "SevenZip.h"

std::vector<std::map<std::string, std::string>> ListWith7zz(const std::string& archive) {
  std::string out;
  RunCommand("7zz l -slt " + ShellQuote(archive) + " 2>&1", &out);
  std::vector<std::map<std::string, std::string>> items;
  // Items follow the first dashed line, and 11 skips that line and its newline. Blank lines end an
  // item, and each "Key = Value" line fills one entry, so "Path = a.txt" gives item["Path"] =
  // "a.txt".
  size_t start = out.find("----------\n");
  if (start == std::string::npos) return items;
  std::istringstream lines(out.substr(start + 11));
  std::string line;
  std::map<std::string, std::string> item;
  while (std::getline(lines, line)) {
    if (line.empty()) {
      if (!item.empty()) items.push_back(item);
      item.clear();
      continue;
    }
    size_t eq = line.find(" = ");
    if (eq != std::string::npos) item[line.substr(0, eq)] = line.substr(eq + 3);
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

bool BsdtarRestores(const std::string& archive, const std::string& folder, const std::string& tree) {
  MakeDirs(folder);
  // diff runs only when extraction succeeded; its status of 0 means the trees are equal.
  return RunCommand("bsdtar -xf " + ShellQuote(archive) + " -C " + ShellQuote(folder) + " 2>&1") == 0 &&
         RunCommand("diff -r " + ShellQuote(tree) + " " + ShellQuote(folder)) == 0;
}

int32_t PackFolder(TSevenZip& zip, const std::string& folder, const std::string& archive) {
  zip.LZMACompressType = TCompressType::LZMA;
  zip.LZMACompressStrength = TCompressStrength::MAXIMUM;
  zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs};
  zip.SZFileName = W(archive);
  zip.SetVolumeSize(0);
  zip.AddRootDir = W(folder);
  zip.FileList.Clear();
  zip.FileList.Add(W(folder) + u"\\*.*");
  return zip.Add();
}

std::string Slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string MakeExecutable(size_t size, TMachine machine) {
  const bool arm64 = machine == TMachine::Arm64;
  // The header takes 0x200 bytes. The PE header sits at 0x40, as the pointer at 0x3C says, and
  // i386's one section header sits at 0x138, just past the 4-byte signature, the 20-byte file
  // header and the 0xE0-byte optional header.
  std::string pe(0x200, '\0');
  auto put16 = [&](size_t at, uint16_t v) { pe[at] = char(v), pe[at + 1] = char(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, uint16_t(v)), put16(at + 2, uint16_t(v >> 16)); };
  pe[0] = 'M', pe[1] = 'Z';
  put32(0x3C, 0x40);
  pe[0x40] = 'P', pe[0x41] = 'E';
  put16(0x44, arm64 ? 0xAA64 : 0x14C);  // machine
  put16(0x46, 1);                       // sections
  put16(0x54, arm64 ? 0xF0 : 0xE0);     // optional header size
  put16(0x56, arm64 ? 0x22 : 0x0102);
  put16(0x58, arm64 ? 0x20B : 0x10B);  // PE32+ or PE32
  if (!arm64) {
    std::memcpy(&pe[0x138], ".text", 5);
    // The section's virtual size and address come first, then its raw size (the whole requested
    // size) and its raw offset 0x200, where the code begins.
    put32(0x138 + 8, 0x10000), put32(0x138 + 12, 0x1000), put32(0x138 + 16, uint32_t(size)),
        put32(0x138 + 20, 0x200);
  }
  uint32_t x = arm64 ? 5 : 7;
  // Each round adds 8 bytes on ARM64 and 11 on i386. The last round overshoots and resize trims
  // the result to size, which also cuts the header short when size is under 0x200.
  while (pe.size() < size) {
    x = x * 1103515245u + 12345u;
    if (arm64) {
      const uint32_t words[2] = {0x94000000u | ((x >> 8) & 0xFFFF), 0xD503201Fu};  // BL, NOP
      pe.append(reinterpret_cast<const char*>(words), sizeof words);
    } else {
      uint32_t target = (x >> 8) & 0xFFFF;
      pe += '\xE8';  // CALL
      pe.append(reinterpret_cast<const char*>(&target), 4);
      pe += std::string("\x55\x89\xE5\x83\xEC\x10", 6);
    }
  }
  pe.resize(size);
  return pe;
}

void MakePatchTree(const std::string& root) {
  MakeDirs(root + "/sub/deeper");
  MakeDirs(root + "/emptydir");
  MakeDirs(root + "/中文目录");
  std::string text;
  // 2000 numbered lines make a sizeable, repetitive text file; the Chinese file takes its first
  // 500 bytes.
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of the patch notes\n";
  WriteFile(root + "/readme.txt", text);
  WriteFile(root + "/empty.dat", "");
  WriteFile(root + "/sub/config.ini", "[launcher]\nversion=2\n");
  WriteFile(root + "/中文目录/补丁说明.txt", "中文内容\n" + text.substr(0, 500));
  WriteFile(root + "/sub/deeper/data.bin", RandomBytes(200000, 12345));
  WriteFile(root + "/game.exe", MakeExecutable(240000));
  WriteFile(root + "/sub/engine.dll", MakeExecutable(100000));
}
