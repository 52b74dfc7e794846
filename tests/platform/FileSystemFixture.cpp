/*
 * Gives each test a fresh temporary folder and builds files, folders and links in it with the
 * system's own calls, so the platform layer's answers can be compared against them. SetUp must run
 * first: it sets Root (and WRoot on Windows), from which every helper builds its paths. The
 * Windows helpers take "/"-separated relative names, turn them into "\" forms and call Win32; the
 * POSIX ones call libc. Under wine, links and teardown go through Unix programs that RunUnix
 * starts. TearDown removes the whole folder, links included, but never what a link leads to.
 */
#include "FileSystemFixture.h"

#ifdef _WIN32
#include <windows.h>
// FSCTL_SET_REPARSE_POINT, to make a junction
#include <winioctl.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include "NativeNames.h"
#include "TestSystem.h"

using platform::FileStatus;

#ifdef _WIN32
namespace {

// Copies unit by unit; wchar_t is 16 bits on Windows, so the UTF-16 passes through unchanged. W
// below does the reverse.
std::u16string U(const std::wstring& w) {
  return std::u16string(w.begin(), w.end());
}
std::wstring W(const std::u16string& u) {
  return std::wstring(u.begin(), u.end());
}
std::string Utf8(const std::wstring& w) {
  return platform::NativePath(U(w));
}

// The Win32 form of a relative path given with "/".
std::wstring Backslashed(const std::u16string& relative) {
  // For example "root/inside/x.txt" becomes "root\inside\x.txt".
  std::wstring out = W(relative);
  for (wchar_t& c : out)
    if (c == L'/') c = L'\\';
  return out;
}

// Removes a tree, links (junctions, wine's symbolic links) without what they lead to.
void RemoveTree(const std::wstring& path) {
  // Lists with path + "\*" and skips "." and "..".
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      // A reparse point is removed as itself and never entered, so a junction to "outside" leaves
      // that folder's contents alone. substr(4) drops the "\\?\" prefix TearDown adds before the
      // Unix name is looked up.
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if (!::RemoveDirectoryW(child.c_str()) && !::DeleteFileW(child.c_str()) && UnderWine())
          RunUnix("/bin/rm", child.substr(4));  // a symbolic link of the Unix side
      } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(child);
      } else {
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace

bool UnderWine() {
  // Detected by wine's own ntdll export; Windows has none.
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Under wine: runs a Unix command on the Unix names of Windows paths (wine runs Unix programs).
void RunUnix(const std::string& command, const std::wstring& first, const std::wstring& second) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  // The converter is wine's kernel32 export; without it (not wine) nothing runs. Each non-empty
  // path is turned into its Unix name, appended after a space, and that name's memory is freed
  // with HeapFree.
  auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return;
  std::string line = command;
  for (const std::wstring& path : {first, second}) {
    if (path.empty()) continue;
    char* name = unixName(path.c_str());
    if (name == nullptr) return;
    line += std::string(" ") + name;
    ::HeapFree(::GetProcessHeap(), 0, name);
  }
  std::wstring wide(line.begin(), line.end());
  // The program is "Z:" plus the text before the first space: "/bin/ln -s a b" gives "Z:/bin/ln",
  // while the whole line is passed as the command line.
  const std::wstring program = L"Z:" + std::wstring(line.begin(), line.begin() + long(line.find(' ')));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!::CreateProcessW(program.c_str(), wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
    return;
  // A loaded machine can take a while to start a process under wine.
  if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0)
    std::printf("still running after a minute: %s\n", line.c_str());
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
}

void FileSystemTest::SetUp() {
  wchar_t temp[MAX_PATH + 1];
  // GetTempPathW's result ends with a backslash, so the name is appended directly; a random suffix
  // keeps concurrent runs apart, and CreateDirectoryW fails if the name already exists.
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  ASSERT_GT(n, 0u);
  std::random_device random;
  WRoot = std::wstring(temp, n) + L"pp-fs-" + std::to_wstring(random());
  ASSERT_TRUE(::CreateDirectoryW(WRoot.c_str(), nullptr));
  // The long form of the temporary folder (no 8.3 parts), as a final path gives it.
  std::wstring full(1024, L'\0');
  // The length written replaces the 1024-character buffer.
  full.resize(::GetLongPathNameW(WRoot.c_str(), full.data(), DWORD(full.size())));
  WRoot = full;
  Root = U(WRoot);
}

void FileSystemTest::TearDown() {
  // wine does not list a broken link, so only the Unix side removes every one.
  if (UnderWine())
    RunUnix("/bin/rm -rf", WRoot);
  else
    RemoveTree(L"\\\\?\\" + WRoot);
}

std::u16string FileSystemTest::Path(const std::u16string& relative) const {
  return U(Path(Backslashed(relative)));
}

void FileSystemTest::Write(const std::wstring& relative, const std::string& bytes) const {
  // CREATE_ALWAYS creates or truncates; share mode 0 keeps the file exclusive while it is written.
  HANDLE h = ::CreateFileW((L"\\\\?\\" + Path(relative)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << Utf8(relative);
  DWORD n = 0;
  ASSERT_TRUE(::WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr));
  ::CloseHandle(h);
}

std::string FileSystemTest::Read(const std::wstring& relative) const {
  // Sharing read and write lets this open succeed while a test still holds the file.
  HANDLE h = ::CreateFileW((L"\\\\?\\" + Path(relative)).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  char buffer[256];
  DWORD n = 0;
  ::ReadFile(h, buffer, sizeof buffer, &n, nullptr);
  ::CloseHandle(h);
  // Only the first 256 bytes are returned.
  return std::string(buffer, n);
}

void FileSystemTest::MakeFolder(const std::wstring& relative) const {
  ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + Path(relative)).c_str(), nullptr)) << Utf8(relative);
}

void FileSystemTest::Write(const std::u16string& relative, const std::string& bytes) const {
  Write(Backslashed(relative), bytes);
}

std::string FileSystemTest::Read(const std::u16string& relative) const {
  return Read(Backslashed(relative));
}

void FileSystemTest::MakeFolder(const std::u16string& relative) const {
  MakeFolder(Backslashed(relative));
}

void FileSystemTest::Remove(const std::u16string& relative) const {
  const std::wstring path = Path(Backslashed(relative));
  // A file first, then an empty folder; a junction is a folder, so it is removed as one, without
  // its target.
  ASSERT_TRUE(::DeleteFileW(path.c_str()) || ::RemoveDirectoryW(path.c_str())) << Shown(Path(relative));
}

void FileSystemTest::Rename(const std::u16string& from, const std::u16string& to) const {
  // Replacing an existing target is what lets Rename put a new file under a name in use, as in
  // d.bin's replacement.
  ASSERT_TRUE(::MoveFileExW(Path(Backslashed(from)).c_str(), Path(Backslashed(to)).c_str(),
                            MOVEFILE_REPLACE_EXISTING))
      << Shown(Path(from));
}

void FileSystemTest::HardLink(const std::u16string& existing, const std::u16string& added) const {
  // Win32 takes the new name first and the existing one second, the reverse of this helper's
  // parameters.
  ASSERT_TRUE(
      ::CreateHardLinkW(Path(Backslashed(added)).c_str(), Path(Backslashed(existing)).c_str(), nullptr));
}

void FileSystemTest::SetReadOnly(const std::u16string& relative, bool readOnly) const {
  // FILE_ATTRIBUTE_NORMAL clears every other attribute too, hidden included.
  ASSERT_TRUE(::SetFileAttributesW(Path(Backslashed(relative)).c_str(),
                                   readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL));
}

bool FileSystemTest::MakeJunction(const std::wstring& link, const std::wstring& target) const {
  // A junction is an empty folder given a mount-point reparse point; backup semantics are needed
  // to open a folder handle.
  if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
  HANDLE h = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + target;
  std::vector<char> buffer(16 + (substitute.size() + target.size() + 2) * sizeof(wchar_t));
  auto put16 = [&](size_t at, size_t value) {
    const uint16_t v = uint16_t(value);
    std::memcpy(buffer.data() + at, &v, 2);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  put16(4, buffer.size() - 8);                           // data length
  put16(8, 0);                                           // substitute name offset
  put16(10, substitute.size() * sizeof(wchar_t));        // and length
  // Offsets count from byte 16; lengths leave out the terminator. For the example above:
  // substitute length 28, print name at offset 30 with length 20.
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));  // print name offset
  put16(14, target.size() * sizeof(wchar_t));            // and length
  std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), target.c_str(),
              (target.size() + 1) * sizeof(wchar_t));
  DWORD got = 0;
  const BOOL set = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), DWORD(buffer.size()), nullptr,
                                     0, &got, nullptr);
  // Read before CloseHandle, which may change the last error.
  const DWORD err = ::GetLastError();
  ::CloseHandle(h);
  if (set) return true;
  ::RemoveDirectoryW(link.c_str());
  if (!UnderWine()) {
    ADD_FAILURE() << "FSCTL_SET_REPARSE_POINT failed: " << err;
    return false;
  }
  std::printf("wine has no junctions (error %lu): a symbolic link of the Unix side instead\n", err);
  RunUnix("/bin/ln -s", target, link);
  // Success is judged by whether the name now shows as a reparse point.
  return (::GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool FileSystemTest::MakeLink(const std::u16string& link, const std::u16string& target) const {
  // The full paths are widened unit by unit.
  return MakeJunction(W(link), W(target));
}

std::vector<std::pair<std::wstring, FileStatus>> FileSystemTest::List(const std::wstring& folder) const {
  std::vector<std::pair<std::wstring, FileStatus>> entries;
  for (const auto& [name, status] : List(U(folder))) entries.emplace_back(W(name), status);
  return entries;
}

const FileStatus* FileSystemTest::Find(const std::vector<std::pair<std::wstring, FileStatus>>& entries,
                                       const std::wstring& name) {
  for (const auto& [n, s] : entries)
    if (n == name) return &s;
  return nullptr;
}

#else

void FileSystemTest::SetUp() {
  // TMPDIR when set, else /tmp; mkdtemp replaces the XXXXXX in place and creates the folder.
  std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/pp-fs-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  Root = platform::ComponentName(pattern);
}

void FileSystemTest::TearDown() {
  // Write permission is given back first so folders that lost it can be emptied; chmod errors are
  // silenced and both paths are shell-quoted.
  RunCommand("chmod -R u+rwx " + ShellQuote(Shown(Root)) + " 2>/dev/null; rm -rf " + ShellQuote(Shown(Root)));
}

std::u16string FileSystemTest::Path(const std::u16string& relative) const {
  return Root + u"/" + relative;
}

void FileSystemTest::Write(const std::u16string& relative, const std::string& bytes) const {
  std::ofstream out(Shown(Path(relative)), std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out.write(bytes.data(), std::streamsize(bytes.size()))) << Shown(Path(relative));
}

std::string FileSystemTest::Read(const std::u16string& relative) const {
  std::ifstream in(Shown(Path(relative)), std::ios::binary);
  if (!in) return "<missing>";
  char buffer[256];
  in.read(buffer, sizeof buffer);
  // gcount is the number of bytes actually read, fewer than 256 for a short file.
  return std::string(buffer, size_t(in.gcount()));
}

void FileSystemTest::MakeFolder(const std::u16string& relative) const {
  ASSERT_EQ(::mkdir(Shown(Path(relative)).c_str(), 0755), 0) << Shown(Path(relative));
}

void FileSystemTest::Remove(const std::u16string& relative) const {
  // remove() takes a file, an empty folder or a symbolic link itself.
  ASSERT_EQ(::remove(Shown(Path(relative)).c_str()), 0) << Shown(Path(relative));
}

void FileSystemTest::Rename(const std::u16string& from, const std::u16string& to) const {
  ASSERT_EQ(::rename(Shown(Path(from)).c_str(), Shown(Path(to)).c_str()), 0) << Shown(Path(from));
}

void FileSystemTest::HardLink(const std::u16string& existing, const std::u16string& added) const {
  ASSERT_EQ(::link(Shown(Path(existing)).c_str(), Shown(Path(added)).c_str()), 0);
}

void FileSystemTest::SetReadOnly(const std::u16string& relative, bool readOnly) const {
  // 0444 takes write permission from everyone; 0644 gives the owner's back.
  ASSERT_EQ(::chmod(Shown(Path(relative)).c_str(), readOnly ? 0444 : 0644), 0);
}

bool FileSystemTest::MakeLink(const std::u16string& link, const std::u16string& target) const {
  // The target is stored as the full path given, and symlink takes the target before the link's
  // name.
  return ::symlink(Shown(target).c_str(), Shown(link).c_str()) == 0;
}

#endif

FileSystemTest::Listing FileSystemTest::List(const std::u16string& folder) const {
  Listing entries;
  // The callback returns true to go on listing; a listing error is recorded as a failure, and
  // whatever was gathered is still returned.
  EXPECT_EQ(platform::ListDirectory(folder,
                                    [&](const std::u16string& name, const FileStatus& status) {
                                      entries.emplace_back(name, status);
                                      return true;
                                    }),
            0);
  return entries;
}

const FileStatus* FileSystemTest::Find(const Listing& entries, const std::u16string& name) {
  // The pointer is into entries and is valid only while that vector lives unchanged; with
  // duplicate names the first wins.
  for (const auto& [n, s] : entries)
    if (n == name) return &s;
  return nullptr;
}

std::string FileSystemTest::Shown(const std::u16string& path) {
  return platform::NativePath(path);
}
