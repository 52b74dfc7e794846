// The Windows platform layer against the file system as Windows (or wine) gives it: path forms,
// what a listing tells, links, share modes, replacing a file in use, positional I/O, security.
#include <gtest/gtest.h>
#include <windows.h>
// FSCTL_SET_REPARSE_POINT, to make a junction
#include <winioctl.h>
// SetEntriesInAclW, SetSecurityInfo
#include <aclapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FileSystem.h"
#include "NativeNames.h"
#include "SiblingFiles.h"
#include "SmallFiles.h"
#include "UniqueFd.h"
#include "win32/Win32Paths.h"

namespace {

using platform::EntryKind;
using platform::FileStatus;
using platform::UniqueFd;

std::u16string U(const std::wstring& w) {
  return std::u16string(w.begin(), w.end());
}
std::wstring W(const std::u16string& u) {
  return std::wstring(u.begin(), u.end());
}
std::string Utf8(const std::wstring& w) {
  return platform::NativePath(U(w));
}

bool UnderWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Under wine: runs a Unix command on the Unix names of Windows paths (wine runs Unix programs).
void RunUnix(const std::string& command, const std::wstring& first, const std::wstring& second = L"") {
  using UnixName = char*(CDECL*)(LPCWSTR);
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

// Removes a tree, links (junctions, wine's symbolic links) without what they lead to.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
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

// A fresh folder under the temporary folder, removed with all it holds.
class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    ASSERT_GT(n, 0u);
    std::random_device random;
    Root = std::wstring(temp, n) + L"pp-fs-" + std::to_wstring(random());
    ASSERT_TRUE(::CreateDirectoryW(Root.c_str(), nullptr));
    // The long form of the temporary folder (no 8.3 parts), as a final path gives it.
    std::wstring full(1024, L'\0');
    full.resize(::GetLongPathNameW(Root.c_str(), full.data(), DWORD(full.size())));
    Root = full;
  }
  void TearDown() override {
    // wine does not list a broken link, so only the Unix side removes every one.
    if (UnderWine())
      RunUnix("/bin/rm -rf", Root);
    else
      RemoveTree(L"\\\\?\\" + Root);
  }

  std::wstring Path(const std::wstring& relative) const { return Root + L"\\" + relative; }

  void Write(const std::wstring& relative, const std::string& bytes) const {
    HANDLE h = ::CreateFileW((L"\\\\?\\" + Path(relative)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << Utf8(relative);
    DWORD n = 0;
    ASSERT_TRUE(::WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr));
    ::CloseHandle(h);
  }
  std::string Read(const std::wstring& relative) const {
    HANDLE h = ::CreateFileW((L"\\\\?\\" + Path(relative)).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    char buffer[256];
    DWORD n = 0;
    ::ReadFile(h, buffer, sizeof buffer, &n, nullptr);
    ::CloseHandle(h);
    return std::string(buffer, n);
  }
  void MakeFolder(const std::wstring& relative) const {
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + Path(relative)).c_str(), nullptr)) << Utf8(relative);
  }

  // A junction at link to the folder target (full paths); under wine, which has no reparse points
  // of its own, a symbolic link of the Unix side, which it shows as one.
  bool MakeJunction(const std::wstring& link, const std::wstring& target) const {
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
    put16(12, (substitute.size() + 1) * sizeof(wchar_t));  // print name offset
    put16(14, target.size() * sizeof(wchar_t));            // and length
    std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), target.c_str(),
                (target.size() + 1) * sizeof(wchar_t));
    DWORD got = 0;
    const BOOL set = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), DWORD(buffer.size()),
                                       nullptr, 0, &got, nullptr);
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
    return (::GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  }

  // The listing of a folder: name -> status.
  std::vector<std::pair<std::wstring, FileStatus>> List(const std::wstring& folder) const {
    std::vector<std::pair<std::wstring, FileStatus>> entries;
    EXPECT_EQ(platform::ListDirectory(U(folder),
                                      [&](const std::u16string& name, const FileStatus& status) {
                                        entries.emplace_back(W(name), status);
                                        return true;
                                      }),
              0);
    return entries;
  }
  static const FileStatus* Find(const std::vector<std::pair<std::wstring, FileStatus>>& entries,
                                const std::wstring& name) {
    for (const auto& [n, s] : entries)
      if (n == name) return &s;
    return nullptr;
  }

  std::wstring Root;  // full path, no "\\?\" prefix
};

TEST(Win32PathTest, ComponentPathsBecomeFullLiteralPaths) {
  const struct {
    std::u16string given;
    std::wstring expected;
  } cases[] = {
      {u"C:\\a\\b.txt", L"\\\\?\\C:\\a\\b.txt"},
      {u"C:/a/b.txt", L"\\\\?\\C:\\a\\b.txt"},
      {u"C:\\a/x\\..\\b.txt", L"\\\\?\\C:\\a\\b.txt"},
      {u"\\\\server\\share\\b.txt", L"\\\\?\\UNC\\server\\share\\b.txt"},
      {u"//server/share/b.txt", L"\\\\?\\UNC\\server\\share\\b.txt"},
      {u"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\a\\..\\b"},  // literal already: taken as it is
      {u"C:\\a\\\uF05C.txt", L"\\\\?\\C:\\a\\\uF05C.txt"},
      {std::u16string(u"C:\\a\\") + platform::kF05CInName, L"\\\\?\\C:\\a\\\uF05C"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::win32::WidePath(c.given), c.expected) << Utf8(c.expected);
}

TEST(Win32PathTest, NamesRoundTripThroughTheirBytes) {
  const std::u16string cases[] = {
      u"plain.txt",
      u"中文名字.txt",
      u"emoji \U0001F600",
      std::u16string(u"lone ") + char16_t(0xD800) + u"x",
      std::u16string(u"a") + platform::kF05CInName + u"b",
  };
  for (const std::u16string& name : cases)
    EXPECT_EQ(platform::ComponentName(platform::NativePath(name)), name);
  // U+F05C on disk is carried as the lone unit the component keeps for it.
  const wchar_t onDisk[] = L"a\uF05Cb";
  EXPECT_EQ(platform::win32::ComponentFromWide(onDisk, 3),
            std::u16string(u"a") + platform::kF05CInName + u"b");
}

TEST_F(FileSystemTest, EveryPathFormReachesTheSameFile) {
  MakeFolder(L"sub");
  Write(L"sub\\文件.txt", "hello");
  // A chain of folders past MAX_PATH.
  std::wstring deep = L"sub";
  for (int i = 0; i < 6; ++i) {
    deep += L"\\" + std::wstring(50, wchar_t(L'a' + i));
    MakeFolder(deep);
  }
  Write(deep + L"\\深.txt", "deep!");
  ASSERT_GT(Path(deep).size(), size_t(MAX_PATH));
  ASSERT_TRUE(::SetCurrentDirectoryW(Root.c_str()));
  const struct {
    std::wstring path;
    int64_t size;
  } cases[] = {
      {Path(L"sub\\文件.txt"), 5},
      {Root + L"/sub/文件.txt", 5},
      {Root + L"\\sub/.\\..\\sub\\文件.txt", 5},
      {L"\\\\?\\" + Path(L"sub\\文件.txt"), 5},
      {L"sub\\文件.txt", 5},  // relative to the current folder
      {L"sub/文件.txt", 5},
      {Path(deep + L"\\深.txt"), 5},
      {Root + L"/" + deep + L"/深.txt", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.path));
    FileStatus byName, byHandle;
    ASSERT_EQ(platform::StatPath(U(c.path), byName), 0);
    UniqueFd fd;
    ASSERT_EQ(platform::OpenFile(U(c.path), platform::Access::Read, platform::Disposition::OpenExisting,
                                 platform::Sharing::ShareRead, fd),
              0);
    ASSERT_EQ(platform::StatHandle(fd.Get(), byHandle), 0);
    EXPECT_EQ(byName.Kind, EntryKind::Regular);
    EXPECT_EQ(byName.Size, c.size);
    EXPECT_TRUE(platform::SameFile(byName, byHandle));
    // Its folder lists it under its name.
    const size_t slash = c.path.find_last_of(L"\\/");
    const auto entries = List(c.path.substr(0, slash));
    const FileStatus* listed = Find(entries, c.path.substr(slash + 1));
    ASSERT_NE(listed, nullptr);
    EXPECT_TRUE(platform::SameFile(*listed, byHandle));
  }
  ::SetCurrentDirectoryW(L"C:\\");
}

TEST_F(FileSystemTest, ListingTellsSizeTimeAttributesAndIdentity) {
  MakeFolder(L"folder");
  Write(L"只读.bin", std::string(1234, 'x'));
  Write(L"other.bin", std::string(1234, 'y'));
  const std::wstring readOnly = Path(L"只读.bin");
  {
    UniqueFd fd;
    ASSERT_EQ(platform::OpenFile(U(readOnly), platform::Access::ReadWrite,
                                 platform::Disposition::OpenExisting, platform::Sharing::Exclusive, fd),
              0);
    ASSERT_EQ(platform::SetLastWriteTime(fd.Get(), 1700000000), 0);
  }
  ASSERT_TRUE(::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  const auto entries = List(Root);
  ASSERT_EQ(entries.size(), 3u);
  const FileStatus* file = Find(entries, L"只读.bin");
  const FileStatus* folder = Find(entries, L"folder");
  const FileStatus* other = Find(entries, L"other.bin");
  ASSERT_TRUE(file && folder && other);
  EXPECT_EQ(file->Kind, EntryKind::Regular);
  EXPECT_EQ(file->Size, 1234);
  EXPECT_EQ(file->LastWrite, 116444736000000000ull + 1700000000ull * 10000000);
  EXPECT_EQ(file->Attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY),
            DWORD(FILE_ATTRIBUTE_READONLY));
  if (!UnderWine()) {
    EXPECT_NE(file->Attributes & FILE_ATTRIBUTE_HIDDEN, 0u);  // wine keeps no hidden bit
  }
  EXPECT_FALSE(file->Link);
  EXPECT_EQ(folder->Kind, EntryKind::Directory);
  EXPECT_EQ(folder->Size, 0);
  EXPECT_NE(folder->Attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // Identity: the volume and file index the file itself gives, distinct for distinct files.
  FileStatus direct;
  ASSERT_EQ(platform::StatPath(U(readOnly), direct), 0);
  EXPECT_EQ(file->Device, direct.Device);
  EXPECT_EQ(file->Inode, direct.Inode);
  EXPECT_EQ(file->ChangeNs, direct.ChangeNs);
  EXPECT_NE(file->Inode, other->Inode);
  EXPECT_EQ(direct.Links, 1u);
  ASSERT_TRUE(::CreateHardLinkW(Path(L"second.bin").c_str(), readOnly.c_str(), nullptr));
  ASSERT_EQ(platform::StatPath(U(readOnly), direct), 0);
  EXPECT_EQ(direct.Links, 2u);
  // A file swapped for another of the same size and time is not the same file.
  ASSERT_TRUE(::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(::DeleteFileW(Path(L"second.bin").c_str()));
  FileStatus before;
  ASSERT_EQ(platform::StatPath(U(readOnly), before), 0);
  ASSERT_TRUE(::MoveFileExW(Path(L"other.bin").c_str(), readOnly.c_str(), MOVEFILE_REPLACE_EXISTING));
  {
    UniqueFd fd;
    ASSERT_EQ(platform::OpenFile(U(readOnly), platform::Access::ReadWrite,
                                 platform::Disposition::OpenExisting, platform::Sharing::Exclusive, fd),
              0);
    ASSERT_EQ(platform::SetLastWriteTime(fd.Get(), 1700000000), 0);
  }
  FileStatus after;
  ASSERT_EQ(platform::StatPath(U(readOnly), after), 0);
  EXPECT_EQ(after.Size, before.Size);
  EXPECT_EQ(after.LastWrite, before.LastWrite);
  EXPECT_FALSE(platform::SameFile(before, after));
}

TEST_F(FileSystemTest, NamesAreListedAsTheFileSystemHoldsThem) {
  // Chinese as it is; U+F05C as the unit the component keeps for it, and back to the same file;
  // an unpaired surrogate (NTFS allows one) as it is, for the walker to refuse by name.
  Write(L"中文", "1");
  Write(L"a\uF05Cb", "2");
  const std::wstring unpaired = std::wstring(L"bad") + wchar_t(0xD800) + L".txt";
  HANDLE h = ::CreateFileW(Path(unpaired).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  const bool withUnpaired = h != INVALID_HANDLE_VALUE;  // wine, on a UTF-8 file system, has none
  if (withUnpaired) ::CloseHandle(h);
  std::vector<std::u16string> names;
  ASSERT_EQ(platform::ListDirectory(U(Root),
                                    [&](const std::u16string& name, const FileStatus&) {
                                      names.push_back(name);
                                      return true;
                                    }),
            0);
  const std::u16string f05c = std::u16string(u"a") + platform::kF05CInName + u"b";
  EXPECT_NE(std::find(names.begin(), names.end(), u"中文"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), f05c), names.end());
  if (withUnpaired) {
    EXPECT_NE(std::find(names.begin(), names.end(), U(unpaired)), names.end());
  }
  FileStatus status;
  ASSERT_EQ(platform::StatPath(U(Root) + u"\\" + f05c, status), 0);
  EXPECT_EQ(status.Size, 1);
}

TEST_F(FileSystemTest, ChangeTimeMovesWithAnyChange) {
  Write(L"f.txt", "abc");
  FileStatus before, after;
  ASSERT_EQ(platform::StatPath(U(Path(L"f.txt")), before), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_TRUE(::SetFileAttributesW(Path(L"f.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(platform::StatPath(U(Path(L"f.txt")), after), 0);
  EXPECT_NE(after.ChangeNs, before.ChangeNs);
  EXPECT_EQ(after.LastWrite, before.LastWrite);
}

TEST_F(FileSystemTest, JunctionIsListedAsLinkToItsTarget) {
  MakeFolder(L"root");
  MakeFolder(L"root\\inside");
  MakeFolder(L"outside");
  Write(L"root\\inside\\x.txt", "x");
  if (!MakeJunction(Path(L"root\\in-link"), Path(L"root\\inside")) ||
      !MakeJunction(Path(L"root\\out-link"), Path(L"outside")))
    GTEST_SKIP() << "no junction could be made here";
  const auto entries = List(Path(L"root"));
  const FileStatus* inside = Find(entries, L"inside");
  const FileStatus* link = Find(entries, L"in-link");
  ASSERT_TRUE(inside && link);
  EXPECT_FALSE(inside->Link);
  EXPECT_TRUE(link->Link);
  EXPECT_EQ(link->Kind, EntryKind::Directory);
  EXPECT_EQ(link->Inode, inside->Inode);  // it describes its target
  EXPECT_EQ(link->Device, inside->Device);
  FileStatus byName;
  ASSERT_EQ(platform::StatPath(U(Path(L"root\\in-link")), byName), 0);
  EXPECT_TRUE(byName.Link);
  // Whether a link leaves the folder: its resolved target against the folder's resolved path.
  std::string root, in, out;
  ASSERT_EQ(platform::ResolvedPath(U(Path(L"root")), root), 0);
  UniqueFd dir;
  ASSERT_EQ(platform::OpenDirectory(U(Path(L"root")), dir), 0);
  ASSERT_EQ(platform::ResolvedPathAt(dir.Get(), u"in-link", in), 0);
  ASSERT_EQ(platform::ResolvedPathAt(dir.Get(), u"out-link", out), 0);
  EXPECT_EQ(in, root + "/inside");
  EXPECT_NE(out.compare(0, root.size() + 1, root + "/"), 0) << out;
  EXPECT_EQ(root.find('\\'), std::string::npos) << root;
  // Walked through: the link's folder holds the target's file.
  UniqueFd through;
  ASSERT_EQ(platform::OpenDirectoryAt(dir.Get(), u"in-link", through), 0);
  bool sawX = false;
  ASSERT_EQ(platform::ListDirectoryAt(through.Get(),
                                      [&](const std::u16string& name, const FileStatus&) {
                                        sawX |= name == u"x.txt";
                                        return true;
                                      }),
            0);
  EXPECT_TRUE(sawX);
}

TEST_F(FileSystemTest, DanglingJunctionIsReportedAsSuch) {
  MakeFolder(L"gone");
  if (!MakeJunction(Path(L"link"), Path(L"gone"))) GTEST_SKIP() << "no junction could be made here";
  ASSERT_TRUE(::RemoveDirectoryW(Path(L"gone").c_str()));
  const auto entries = List(Root);
  const FileStatus* link = Find(entries, L"link");
  if (link == nullptr && UnderWine()) GTEST_SKIP() << "wine lists no broken link";
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->Link);
  EXPECT_EQ(link->Kind, EntryKind::DanglingLink);
}

TEST_F(FileSystemTest, OpenDirectoryAtFollowsTheFolderNotItsOldPath) {
  MakeFolder(L"a");
  MakeFolder(L"a\\sub");
  Write(L"a\\sub\\in-a.txt", "a");
  UniqueFd parent;
  ASSERT_EQ(platform::OpenDirectory(U(Path(L"a")), parent), 0);
  UniqueFd child, up;
  FileStatus upStatus, parentStatus;
  ASSERT_EQ(platform::OpenDirectoryAt(parent.Get(), u"sub", child), 0);
  ASSERT_EQ(platform::OpenDirectoryAt(child.Get(), u"..", up), 0);
  ASSERT_EQ(platform::StatHandle(up.Get(), upStatus), 0);
  ASSERT_EQ(platform::StatHandle(parent.Get(), parentStatus), 0);
  EXPECT_EQ(upStatus.Inode, parentStatus.Inode);
  // The folder is moved away and another put under its name: the open stays in the folder held.
  ASSERT_TRUE(::MoveFileW(Path(L"a").c_str(), Path(L"moved").c_str()));
  MakeFolder(L"a");
  MakeFolder(L"a\\sub");
  ASSERT_EQ(platform::OpenDirectoryAt(parent.Get(), u"sub", child), 0);
  FileStatus opened, original;
  ASSERT_EQ(platform::StatHandle(child.Get(), opened), 0);
  ASSERT_EQ(platform::StatPath(U(Path(L"moved\\sub")), original), 0);
  EXPECT_EQ(opened.Inode, original.Inode);
  EXPECT_EQ(platform::OpenDirectoryAt(parent.Get(), u"sub\\in-a.txt", child), ENOTDIR);
  EXPECT_EQ(platform::OpenDirectoryAt(parent.Get(), u"none", child), ENOENT);
}

// Files opened and identified one after another through a folder kept from the file before: the
// same file, identity and error as the plain functions give (a namesake in the next folder is
// not taken for the file before), through a link too, and a file replaced while its folder is
// kept is the new file.
TEST_F(FileSystemTest, SiblingFilesGiveWhatThePlainFunctionsGive) {
  Write(L"a.bin", "first");
  MakeFolder(L"sub");
  Write(L"sub\\a.bin", "a namesake");
  Write(L"sub\\b.bin", "second file");
  Write(L"sub\\c.bin", "third");
  Write(L"d.bin", "fourth file!");
  const bool linked = MakeJunction(Path(L"through"), Path(L"sub"));
  platform::TSiblingFiles siblings;
  auto same = [](const FileStatus& a, const FileStatus& b) {
    EXPECT_EQ(a.Kind, b.Kind);
    EXPECT_EQ(a.Size, b.Size);
    EXPECT_EQ(a.LastWrite, b.LastWrite);
    EXPECT_EQ(a.Attributes, b.Attributes);
    EXPECT_EQ(a.Device, b.Device);
    EXPECT_EQ(a.Inode, b.Inode);
    EXPECT_EQ(a.ChangeNs, b.ChangeNs);
    EXPECT_EQ(a.Links, b.Links);
  };
  auto check = [&](const std::wstring& relative) {
    SCOPED_TRACE(Utf8(relative));
    const std::u16string path = U(Path(relative));
    FileStatus plain, kept;
    const int plainErr = platform::IdentifyPath(path, plain);
    EXPECT_EQ(siblings.Identify(path, kept), plainErr);
    if (plainErr == 0) same(kept, plain);
    UniqueFd plainFd, keptFd;
    FileStatus plainOpened, keptOpened;
    const int openErr = platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting,
                                           platform::Sharing::ShareRead, plainFd, &plainOpened);
    EXPECT_EQ(siblings.OpenForReading(path, keptFd, keptOpened), openErr);
    if (openErr != 0) return;
    same(keptOpened, plainOpened);
    char buffer[64];
    size_t got = 0;
    ASSERT_EQ(platform::ReadAt(keptFd.Get(), buffer, sizeof buffer, 0, got), 0);
    EXPECT_EQ(std::string(buffer, got), Read(relative));
  };
  for (const wchar_t* relative : {L"a.bin", L"sub\\a.bin", L"sub\\b.bin", L"sub\\c.bin", L"sub\\gone.bin",
                                  L"sub", L"d.bin", L"gone\\a.bin", L"a.bin"})
    check(relative);
  if (linked) {
    check(L"through\\b.bin");
    check(L"through");
  }
  // Replaced at its size while its folder is kept: the file the name holds now.
  FileStatus before, after;
  ASSERT_EQ(siblings.Identify(U(Path(L"d.bin")), before), 0);
  Write(L"other.bin", "fourth file?");
  ASSERT_TRUE(::MoveFileExW(Path(L"other.bin").c_str(), Path(L"d.bin").c_str(), MOVEFILE_REPLACE_EXISTING));
  ASSERT_EQ(siblings.Identify(U(Path(L"d.bin")), after), 0);
  EXPECT_NE(after.Inode, before.Inode);
  check(L"d.bin");
}

TEST_F(FileSystemTest, ReplacingAFileServedWithoutShareDeleteGivesEbusyAndLeavesIt) {
  // Both ways a file is replaced: the small files' and the archive's publishing.
  const struct {
    const char* way;
    std::function<int(const std::wstring& from, const std::wstring& to)> replace;
  } ways[] = {
      {"RenameOver", [](const std::wstring& from,
                        const std::wstring& to) { return platform::RenameOver(Utf8(from), Utf8(to)); }},
      {"RenameFile", [](const std::wstring& from,
                        const std::wstring& to) { return platform::RenameFile(U(from), U(to), true); }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    Write(L"new", "new bytes");
    Write(L"served", "old bytes");
    HANDLE server = ::CreateFileW(Path(L"served").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(w.replace(Path(L"new"), Path(L"served")), EBUSY);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));  // it was retried
    EXPECT_EQ(Read(L"served"), "old bytes");
    EXPECT_EQ(Read(L"new"), "new bytes");
    // Released within the retries: replaced.
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      ::CloseHandle(server);
    });
    EXPECT_EQ(w.replace(Path(L"new"), Path(L"served")), 0);
    release.join();
    EXPECT_EQ(Read(L"served"), "new bytes");
    EXPECT_EQ(Read(L"new"), "<missing>");
  }
}

TEST_F(FileSystemTest, CreatingNewNeverOpensAnExistingName) {
  Write(L"taken", "keep");
  MakeFolder(L"folder");
  UniqueFd fd;
  EXPECT_EQ(platform::OpenFile(U(Path(L"taken")), platform::Access::ReadWrite,
                               platform::Disposition::CreateNew, platform::Sharing::Exclusive, fd),
            EEXIST);
  EXPECT_EQ(platform::CreateExclusive(Utf8(Path(L"taken")), 0600, fd), EEXIST);
  EXPECT_EQ(platform::CreateTemporary(U(Path(L"folder")), fd), EEXIST);
  EXPECT_EQ(platform::RenameFile(U(Path(L"folder")), U(Path(L"taken")), false), EEXIST);
  EXPECT_EQ(platform::LinkFile(U(Path(L"taken")), U(Path(L"taken"))), EEXIST);
  EXPECT_EQ(Read(L"taken"), "keep");
  EXPECT_EQ(platform::OpenFile(U(Path(L"folder")), platform::Access::Read,
                               platform::Disposition::OpenExisting, platform::Sharing::ShareRead, fd),
            EISDIR);
  EXPECT_EQ(platform::OpenFile(U(Path(L"none")), platform::Access::Read, platform::Disposition::OpenExisting,
                               platform::Sharing::ShareRead, fd),
            ENOENT);
}

TEST_F(FileSystemTest, CreateTemporaryTakesOnlyAnIdleLeftover) {
  Write(L"leftover", "from a killed job");
  UniqueFd fd;
  ASSERT_EQ(platform::CreateTemporary(U(Path(L"leftover")), fd), 0);
  size_t written = 0;
  ASSERT_EQ(platform::WriteAt(fd.Get(), "new", 3, 0, written), 0);
  // Held by this running job: a second one does not take it.
  UniqueFd second;
  EXPECT_EQ(platform::CreateTemporary(U(Path(L"leftover")), second), EBUSY);
  fd.Reset();
  EXPECT_EQ(Read(L"leftover"), "new");
}

TEST_F(FileSystemTest, ShareModesActAsTheLocks) {
  Write(L"f", "data");
  const std::u16string f = U(Path(L"f"));
  auto open = [&](platform::Access access, platform::Sharing sharing, UniqueFd& fd) {
    return platform::OpenFile(f, access, platform::Disposition::OpenExisting, sharing, fd);
  };
  UniqueFd reader, reader2, writer;
  ASSERT_EQ(open(platform::Access::Read, platform::Sharing::ShareRead, reader), 0);
  EXPECT_EQ(open(platform::Access::Read, platform::Sharing::ShareRead, reader2), 0);
  EXPECT_EQ(open(platform::Access::ReadWrite, platform::Sharing::Exclusive, writer),
            EBUSY);  // not while read
  reader.Reset();
  reader2.Reset();
  ASSERT_EQ(open(platform::Access::ReadWrite, platform::Sharing::Exclusive, writer), 0);
  EXPECT_EQ(open(platform::Access::Read, platform::Sharing::ShareRead, reader), EBUSY);  // not while written
  // Turned into a shared lock: readers come in, writers still do not; the file keeps its bytes and
  // its time can still be set.
  size_t written = 0;
  ASSERT_EQ(platform::WriteAt(writer.Get(), "DATA", 4, 0, written), 0);
  ASSERT_EQ(platform::ShareLock(writer), 0);
  ASSERT_TRUE(writer.Valid());
  EXPECT_EQ(open(platform::Access::Read, platform::Sharing::ShareRead, reader), 0);
  UniqueFd other;
  EXPECT_EQ(open(platform::Access::ReadWrite, platform::Sharing::Exclusive, other), EBUSY);
  EXPECT_EQ(platform::SetLastWriteTime(writer.Get(), 1600000000), 0);
  EXPECT_EQ(platform::SyncFile(writer.Get()), 0);
  char buffer[8] = {};
  size_t got = 0;
  ASSERT_EQ(platform::ReadAt(writer.Get(), buffer, sizeof buffer, 0, got), 0);
  EXPECT_EQ(std::string(buffer, got), "DATA");
  // Removal and renaming stay possible while it is open, as on POSIX.
  reader.Reset();
  EXPECT_EQ(platform::RenameFile(f, U(Path(L"g")), true), 0);
}

TEST_F(FileSystemTest, ReadAtAndWriteAtArePositional) {
  UniqueFd fd;
  ASSERT_EQ(platform::OpenFile(U(Path(L"p")), platform::Access::ReadWrite,
                               platform::Disposition::CreateAlways, platform::Sharing::Exclusive, fd),
            0);
  // Two threads write their own halves through one handle at once.
  std::vector<std::thread> threads;
  for (char c : {'a', 'b'})
    threads.emplace_back([&, c] {
      const std::string block(4096, c);
      const int64_t base = c == 'a' ? 0 : 64 * 4096;
      for (int i = 0; i < 64; ++i) {
        size_t written = 0;
        EXPECT_EQ(platform::WriteAt(fd.Get(), block.data(), block.size(), base + i * 4096, written), 0);
        EXPECT_EQ(written, block.size());
      }
    });
  for (std::thread& t : threads) t.join();
  int64_t position = 0;
  ASSERT_EQ(platform::SeekFile(fd.Get(), 0, 2, position), 0);
  EXPECT_EQ(position, 128 * 4096);
  ASSERT_EQ(platform::SeekFile(fd.Get(), 7, 0, position), 0);
  std::string buffer(8, '\0');
  size_t got = 0;
  ASSERT_EQ(platform::ReadAt(fd.Get(), buffer.data(), 8, 64 * 4096 - 4, got), 0);
  EXPECT_EQ(buffer, "aaaabbbb");
  ASSERT_EQ(platform::ReadAt(fd.Get(), buffer.data(), 8, 128 * 4096 - 3, got), 0);
  EXPECT_EQ(got, 3u);  // short only at the end
  ASSERT_EQ(platform::ReadAt(fd.Get(), buffer.data(), 8, 128 * 4096 + 100, got), 0);
  EXPECT_EQ(got, 0u);
  // Past the end: the gap reads as zeros.
  size_t written = 0;
  ASSERT_EQ(platform::WriteAt(fd.Get(), "z", 1, (int64_t(1) << 32) + 5, written), 0);
  ASSERT_EQ(platform::ReadAt(fd.Get(), buffer.data(), 2, (int64_t(1) << 32) + 4, got), 0);
  EXPECT_EQ(buffer.substr(0, got), std::string("\0z", 2));
}

TEST_F(FileSystemTest, UnnamedFileIsPrivateAndGoesWhenClosed) {
  UniqueFd fd;
  ASSERT_EQ(platform::CreateUnnamedFile(U(Root), fd), 0);
  size_t written = 0;
  ASSERT_EQ(platform::WriteAt(fd.Get(), "secret", 6, 0, written), 0);
  const auto entries = List(Root);
  ASSERT_EQ(entries.size(), 1u);
  const std::wstring name = entries[0].first;
  HANDLE other =
      ::CreateFileW(Path(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  fd.Reset();
  EXPECT_EQ(List(Root).size(), 0u);
  // A private copy holds the source's bytes as read once.
  Write(L"source", "payload");
  UniqueFd copy;
  FileStatus sourceStatus;
  ASSERT_EQ(platform::CreatePrivateCopy(U(Path(L"source")), U(Root), copy, sourceStatus), 0);
  Write(L"source", "changed");
  char buffer[16];
  size_t got = 0;
  ASSERT_EQ(platform::ReadAt(copy.Get(), buffer, sizeof buffer, 0, got), 0);
  EXPECT_EQ(std::string(buffer, got), "payload");
  EXPECT_EQ(sourceStatus.Size, 7);
}

TEST_F(FileSystemTest, OwnershipAndPermissionsComeFromTheDacl) {
  Write(L"mine", "x");
  FileStatus status;
  ASSERT_EQ(platform::InspectName(U(Path(L"mine")), status), 0);
  EXPECT_EQ(status.Owner, platform::EffectiveUser());
  EXPECT_TRUE(platform::WritableOnlyByMe(status)) << std::oct << status.Mode;
  // Everybody may write: no longer only this user's.
  {
    HANDLE h = ::CreateFileW(Path(L"mine").c_str(), READ_CONTROL | WRITE_DAC, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old, nullptr,
                                &descriptor),
              DWORD(ERROR_SUCCESS));
    EXPLICIT_ACCESS_W entry = {};
    entry.grfAccessPermissions = FILE_GENERIC_WRITE;
    entry.grfAccessMode = GRANT_ACCESS;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    entry.Trustee.ptstrName = const_cast<LPWSTR>(L"EVERYONE");
    PACL updated = nullptr;
    ASSERT_EQ(::SetEntriesInAclW(1, &entry, old, &updated), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(
        ::SetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, updated, nullptr),
        DWORD(ERROR_SUCCESS));
    ::LocalFree(updated);
    ::LocalFree(descriptor);
    ::CloseHandle(h);
  }
  ASSERT_EQ(platform::InspectName(U(Path(L"mine")), status), 0);
  EXPECT_NE(status.Mode & 022, 0u);
  EXPECT_FALSE(platform::WritableOnlyByMe(status));
  // Restricted to its owner: private again, readable by nobody else either.
  UniqueFd fd;
  ASSERT_EQ(platform::OpenFile(U(Path(L"mine")), platform::Access::ReadWrite,
                               platform::Disposition::OpenExisting, platform::Sharing::Exclusive, fd),
            0);
  ASSERT_EQ(platform::RestrictToOwner(fd.Get()), 0);
  ASSERT_EQ(platform::StatHandle(fd.Get(), status), 0);
  EXPECT_EQ(status.Mode, 0600u);
  EXPECT_TRUE(platform::WritableOnlyByMe(status));
  // A listing does not examine security: its entries count as nobody's in particular.
  const auto entries = List(Root);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(platform::WritableOnlyByMe(entries[0].second));
}

TEST_F(FileSystemTest, ReplacementTakesOverTheReplacedFilesDacl) {
  Write(L"published", "old");
  {
    UniqueFd fd;
    ASSERT_EQ(platform::OpenFile(U(Path(L"published")), platform::Access::ReadWrite,
                                 platform::Disposition::OpenExisting, platform::Sharing::Exclusive, fd),
              0);
    ASSERT_EQ(platform::RestrictToOwner(fd.Get()), 0);
  }
  FileStatus replaced, fresh, taken;
  ASSERT_EQ(platform::InspectName(U(Path(L"published")), replaced), 0);
  ASSERT_EQ(replaced.Mode, 0600u);
  UniqueFd fd;
  ASSERT_EQ(platform::CreateTemporary(U(Path(L"published.partial")), fd), 0);
  ASSERT_EQ(platform::StatHandle(fd.Get(), fresh), 0);
  ASSERT_NE(fresh.Mode, 0600u);  // what the folder gives
  platform::TakeOverOwnership(fd.Get(), U(Path(L"published")), replaced);
  ASSERT_EQ(platform::StatHandle(fd.Get(), taken), 0);
  EXPECT_EQ(taken.Mode, 0600u);
  EXPECT_EQ(taken.Owner, platform::EffectiveUser());
}

TEST_F(FileSystemTest, SmallFilesKeepSecretsPrivateAndReadOnlyDiskFiles) {
  const std::string key = Utf8(Path(L"key"));
  UniqueFd fd;
  ASSERT_EQ(platform::CreateExclusive(key, 0600, fd), 0);
  ASSERT_EQ(platform::WriteAll(fd.Get(), "k", 1), 0);
  ASSERT_EQ(platform::SyncAndClose(fd), 0);
  platform::FileKind kind = platform::FileKind::Other;
  uint32_t mode = 0777;
  ASSERT_EQ(platform::OpenRegularFile(key, fd, kind, mode), 0);
  EXPECT_EQ(kind, platform::FileKind::Regular);
  EXPECT_EQ(mode & 077, 0u);
  EXPECT_TRUE(fd.Valid());
  bool mine = false;
  std::string owner = "unset";
  ASSERT_EQ(platform::FileOwnedByMe(fd.Get(), mine, owner), 0);
  EXPECT_TRUE(mine);
  EXPECT_EQ(owner, "");
  const struct {
    std::string path;
    platform::FileKind kind;
  } refused[] = {{"NUL", platform::FileKind::Device}, {Utf8(Root), platform::FileKind::Folder}};
  for (const auto& c : refused) {
    UniqueFd other;
    ASSERT_EQ(platform::OpenRegularFile(c.path, other, kind, mode), 0) << c.path;
    EXPECT_EQ(kind, c.kind) << c.path;
    EXPECT_FALSE(other.Valid());
  }
  EXPECT_TRUE(platform::NameExists(key));
  fd.Reset();
  platform::RemoveName(key);
  EXPECT_FALSE(platform::NameExists(key));
}

// A file another account owns is not this user's, and its owner is named (a key given to the
// Guests group signs nothing).
TEST_F(FileSystemTest, AFileOwnedByAnotherAccountIsNotMineAndItsOwnerIsNamed) {
  const std::string key = Utf8(Path(L"theirs.key"));
  UniqueFd fd;
  ASSERT_EQ(platform::CreateExclusive(key, 0600, fd), 0);
  ASSERT_EQ(platform::SyncAndClose(fd), 0);
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sid;
  ASSERT_TRUE(::CreateWellKnownSid(WinBuiltinGuestsSid, nullptr, sid, &sidSize));
  const std::wstring wide = Path(L"theirs.key");
  if (::SetNamedSecurityInfoW(const_cast<wchar_t*>(wide.c_str()), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                              sid, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    GTEST_SKIP() << "this system lets no owner be given away";
  PSID kept = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &kept, nullptr,
                                    nullptr, nullptr, &descriptor),
            DWORD(ERROR_SUCCESS));
  const bool given = kept != nullptr && ::EqualSid(kept, sid);
  ::LocalFree(descriptor);
  if (!given)
    GTEST_SKIP() << "this system keeps no owner given away (wine reports the caller as every owner)";
  platform::FileKind kind = platform::FileKind::Other;
  uint32_t mode = 0;
  ASSERT_EQ(platform::OpenRegularFile(key, fd, kind, mode), 0);
  bool mine = true;
  std::string owner;
  ASSERT_EQ(platform::FileOwnedByMe(fd.Get(), mine, owner), 0);
  EXPECT_FALSE(mine);
  EXPECT_NE(owner.find("Guests"), std::string::npos) << owner;
}

TEST(NameMatchesTest, WildcardsIgnoreCaseAsTheFileSystemDoes) {
  const struct {
    std::u16string pattern, name;
    bool matches;
  } cases[] = {
      {u"*.TXT", u"readme.txt", true}, {u"read?e.*", u"README.md", true}, {u"*.*", u".hidden", true},
      {u"*", u"anything", true},       {u"a*b*c", u"AxxBxxC", true},      {u"a*b*c", u"axxbxx", false},
      {u"*.txt", u"a.txt.bak", false}, {u"文件*", u"文件1.txt", true},    {u"?", u"ab", false},
      {u"ä*", u"Äpfel", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::NameMatches(c.pattern, c.name), c.matches)
        << platform::NativePath(c.pattern) << " / " << platform::NativePath(c.name);
}

}  // namespace
