// The Windows side of TestSystem.h's helpers, for the suites run under wine. Paths stay
// Unix-style strings ("/tmp/ppk.XXXXXX/a.txt"): with the current folder on drive Z (wine's view of
// the Unix root) the component reads them as the same files a Unix shell sees, so the tests'
// checks with 7zz, bsdtar, diff, sha256sum and minisign run unchanged, through /bin/sh.
#include <io.h>
#include <windows.h>
// after windows.h, which it needs
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "TestSystem.h"

namespace {

std::wstring Utf16(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
  return wide;
}

// A test's path as Windows names it: a Unix absolute path is on drive Z.
std::wstring WindowsPath(const std::string& path) {
  std::wstring wide = Utf16(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  if (!path.empty() && path[0] == '/') wide = L"Z:" + wide;
  return wide;
}

std::string TemporaryRoot() {
  const char* given = std::getenv("TMPDIR");
  return given != nullptr && given[0] == '/' ? given : "/tmp";
}

}  // namespace

TempDir::TempDir() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = TemporaryRoot() + "/ppk.";
    for (int i = 0; i < 6; ++i) path += kLetters[random() % (sizeof kLetters - 1)];
    if (::CreateDirectoryW(WindowsPath(path).c_str(), nullptr)) {
      FPath = path;
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  RunCommand("chmod -R u+rwx " + ShellQuote(FPath) + " 2>/dev/null; rm -rf " + ShellQuote(FPath));
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(std::filesystem::path(WindowsPath(path)), std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Read through a handle that lets writers and removers be: a file the component is still writing
// (which lets only such readers in) is read as it stands.
std::string ReadFile(const std::string& path) {
  const HANDLE file = ::CreateFileW(WindowsPath(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string content;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
  ::CloseHandle(file);
  return content;
}

void MakeDirs(const std::string& path) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(WindowsPath(path)), ignored);
}

bool FileExists(const std::string& path) {
  return ::GetFileAttributesW(WindowsPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(WindowsPath(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  return int64_t(uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
}

// wine starts a Unix program from a Windows one but gives back no handle to wait on and no exit
// status: the shell runs a script that sends the command's output to a file and, when the command
// is done, writes its status to another (under a temporary name first, so it is read whole).
int RunCommand(const std::string& command, std::string* output) {
  // Named at random: wine's process ids repeat across the prefixes that share /tmp.
  static std::mt19937_64 random([] {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return std::random_device{}() ^ uint64_t(now.QuadPart) ^ uint64_t(::GetCurrentProcessId()) << 40;
  }());
  const std::string base = TemporaryRoot() + "/ppk-run." + std::to_string(random());
  const std::string script = base + ".sh", out = base + ".out", status = base + ".status";
  WriteFile(script, "{\n" + command + "\n} >" + ShellQuote(out) + "\necho $? >" +
                        ShellQuote(status + ".tmp") + "\nmv " + ShellQuote(status + ".tmp") + " " +
                        ShellQuote(status) + "\n");
  std::wstring line = L"/bin/sh " + Utf16(script);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  int result = -1;
  if (::CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Polled, a millisecond at first and at most 20 between looks; ten minutes at most.
    for (DWORD waited = 0, pause = 1; !FileExists(status) && waited < 600000; waited += pause) {
      ::Sleep(pause);
      pause = std::min<DWORD>(pause * 2, 20);
    }
    const std::string written = ReadFile(status);
    if (!written.empty()) result = std::atoi(written.c_str());
  }
  if (output) *output = ReadFile(out);
  for (const std::string& file : {script, out, status}) ::DeleteFileW(WindowsPath(file).c_str());
  return result;
}

// Listed here rather than by ls: under wine each Unix program started leaves this process a handle
// open on its executable, which a count of open handles would take for a leak. A character a
// Windows name cannot hold, which wine shows as U+F000 plus its code, is given back as itself.
std::string FolderNames(const std::string& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((WindowsPath(folder) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return {};
  std::vector<std::string> names;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    for (wchar_t& c : name)
      if (c > 0xF000 && c < 0xF080) c = wchar_t(c - 0xF000);
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, name.data(), int(name.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, name.data(), int(name.size()), utf8.data(), n, nullptr, nullptr);
    names.push_back(utf8);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  std::sort(names.begin(), names.end());  // bytewise, as LC_ALL=C sorts
  std::string out;
  for (const std::string& name : names) out += name + "\n";
  return out;
}

int PlatformDescriptor(int fd) {
  return int(::_get_osfhandle(fd));
}

namespace {

// An entry of the system's list of open handles (SystemExtendedHandleInformation), which
// <winternl.h> does not declare.
struct THandleEntry {
  PVOID Object;
  ULONG_PTR ProcessId;
  ULONG_PTR Handle;
  ULONG Access;
  USHORT CreatorBackTrace;
  USHORT ObjectType;
  ULONG Attributes;
  ULONG Reserved;
};
struct THandleList {
  ULONG_PTR Count;
  ULONG_PTR Reserved;
  THandleEntry Handles[1];
};

// This process's entries in the system's list of open handles; -1 when it cannot be read.
int ListedHandleCount() {
  using TQuery = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<TQuery>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return -1;
  const ULONG kSystemExtendedHandleInformation = 64;
  const LONG kInfoLengthMismatch = LONG(0xC0000004);
  std::vector<ULONG_PTR> buffer(1 << 14);  // aligned for the list's pointers
  LONG status;
  ULONG needed = 0;
  while ((status = query(kSystemExtendedHandleInformation, buffer.data(),
                         ULONG(buffer.size() * sizeof buffer[0]), &needed)) == kInfoLengthMismatch)
    buffer.resize(buffer.size() * 2);
  if (status != 0) return -1;
  const auto* list = reinterpret_cast<const THandleList*>(buffer.data());
  const ULONG_PTR self = ::GetCurrentProcessId();
  int count = 0;
  for (ULONG_PTR i = 0; i < list->Count; ++i)
    if (list->Handles[i].ProcessId == self) ++count;
  return count;
}

}  // namespace

// wine's GetProcessHandleCount tells 0 whatever is open (a process always holds some handles):
// there the system's list of open handles is counted instead. The C++ runtime makes the
// semaphores of its locks at the first exception thrown and keeps them: one is thrown before the
// first count, so that a case measuring a call that throws sees what the call left open.
int OpenDescriptorCount() {
  static const bool kRuntimeReady = [] {
    try {
      throw std::runtime_error("the runtime's first exception");
    } catch (const std::exception&) {
    }
    return true;
  }();
  static_cast<void>(kRuntimeReady);
  DWORD count = 0;
  if (::GetProcessHandleCount(::GetCurrentProcess(), &count) && count > 0) return int(count);
  return ListedHandleCount();
}

uint64_t WindowsWriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(WindowsPath(path).c_str(), GetFileExInfoStandard, &data)) return 0;
  return uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
}

int WideStat(const std::string& path, struct _stat64& st) {
  return ::_wstat64(WindowsPath(path).c_str(), &st);
}

void SetWindowsWriteTime(const std::string& path, uint64_t time) {
  const HANDLE file = ::CreateFileW(WindowsPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  const FILETIME written{DWORD(time), DWORD(time >> 32)};
  const bool set = ::SetFileTime(file, nullptr, nullptr, &written);
  ::CloseHandle(file);
  if (!set) throw std::runtime_error("cannot set the time of " + path);
}

namespace {

OVERLAPPED At(long long offset) {
  OVERLAPPED at{};
  at.Offset = DWORD(offset);
  at.OffsetHigh = DWORD(uint64_t(offset) >> 32);
  return at;
}

}  // namespace

ssize_t pread(int fd, void* data, size_t size, long long offset) {
  OVERLAPPED at = At(offset);
  DWORD done = 0;
  const HANDLE file = HANDLE(::_get_osfhandle(fd));
  return ::ReadFile(file, data, DWORD(size), &done, &at) ? ssize_t(done) : -1;
}

ssize_t pwrite(int fd, const void* data, size_t size, long long offset) {
  OVERLAPPED at = At(offset);
  DWORD done = 0;
  const HANDLE file = HANDLE(::_get_osfhandle(fd));
  return ::WriteFile(file, data, DWORD(size), &done, &at) ? ssize_t(done) : -1;
}

bool SetFileMode(const std::string& path, unsigned mode) {
  char octal[8];
  std::snprintf(octal, sizeof octal, "%o", mode);
  return RunCommand(std::string("chmod ") + octal + " " + ShellQuote(path)) == 0;
}

bool MakeFifo(const std::string&) {
  return false;
}

bool CanGiveFilesAway() {
  return false;
}

bool GiveFileTo(const std::string&, int) {
  return false;
}

bool HeldFiles::Hold(const std::string& path) {
  const HANDLE file = ::CreateFileW(WindowsPath(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FHeld.push_back(intptr_t(file));
  return true;
}

void HeldFiles::Release() {
  for (const intptr_t file : FHeld) ::CloseHandle(HANDLE(file));
  FHeld.clear();
}

long HeapInUseKiB() {
  std::vector<HANDLE> heaps(::GetProcessHeaps(0, nullptr) + 16);
  heaps.resize(std::min<size_t>(heaps.size(), ::GetProcessHeaps(DWORD(heaps.size()), heaps.data())));
  uint64_t used = 0;
  for (const HANDLE heap : heaps) {
    if (!::HeapLock(heap)) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (::HeapWalk(heap, &entry))
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) used += entry.cbData;
    ::HeapUnlock(heap);
  }
  return long(used / 1024);
}

long ResidentKiB() {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return long(counters.WorkingSetSize / 1024);
}

FileSizeLimit::FileSizeLimit(uint64_t) : FSavedCurrent(0), FSavedMaximum(0), FSavedHandler(nullptr) {
  throw std::logic_error("Windows has no limit on the size of a process's files");
}

FileSizeLimit::~FileSizeLimit() = default;
