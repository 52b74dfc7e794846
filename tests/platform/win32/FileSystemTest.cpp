// The Windows platform layer's own side against the file system as Windows (or wine) gives it: path
// forms, names as NTFS holds them, share modes against replacing a file in use, a private file no
// other process opens, security descriptors, and names matched as Windows matches them. What
// both systems share: FileListingTest.cpp and FileCreationTest.cpp in the folder above.
#include <gtest/gtest.h>
#include <windows.h>
// SetEntriesInAclW, SetSecurityInfo
#include <aclapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FileSystem.h"
#include "FileSystemFixture.h"
#include "NativeNames.h"
#include "SmallFiles.h"
#include "UniqueFd.h"
#include "win32/Win32Paths.h"

namespace {

using platform::EntryKind;
using platform::FileStatus;
using platform::UniqueFd;

// Each wchar_t is copied to one char16_t, unit for unit, with no conversion; wchar_t is 16 bits on
// Windows, so surrogate pairs and lone surrogates pass through unchanged.
std::u16string U(const std::wstring& w) {
  return std::u16string(w.begin(), w.end());
}
// Gives a wide path in the byte form the platform layer takes, both for trace and failure messages
// and for the calls that accept only byte paths, such as RenameOver and CreateExclusive.
std::string Utf8(const std::wstring& w) {
  return platform::NativePath(U(w));
}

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

// NativePath and ComponentName must be exact inverses, even for an unpaired 0xD800, which has no
// valid UTF-8 encoding of its own, and for the unit kept for U+F05C.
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
  // The count 3 is the length of "a", U+F05C, "b" without the terminating zero.
  EXPECT_EQ(platform::win32::ComponentFromWide(onDisk, 3),
            std::u16string(u"a") + platform::kF05CInName + u"b");
}

// One spelling after another must reach the same file. Each is checked by stat on the name, by
// stat on an open handle, and by the entry its folder lists, with all three compared through
// SameFile.
TEST_F(FileSystemTest, EveryPathFormReachesTheSameFile) {
  MakeFolder(L"sub");
  Write(L"sub\\文件.txt", "hello");
  // A chain of folders past MAX_PATH.
  std::wstring deep = L"sub";
  // Six folders of 50 characters plus a separator each add 6 × 51 = 306 characters below "sub".
  // That alone exceeds MAX_PATH (260), whatever the length of the root, and the assertion below
  // confirms it.
  for (int i = 0; i < 6; ++i) {
    deep += L"\\" + std::wstring(50, wchar_t(L'a' + i));
    MakeFolder(deep);
  }
  Write(deep + L"\\深.txt", "deep!");
  ASSERT_GT(Path(deep).size(), size_t(MAX_PATH));
  // The two relative cases resolve against the process's current folder, so it must be the test
  // root before the cases run.
  ASSERT_TRUE(::SetCurrentDirectoryW(WRoot.c_str()));
  const struct {
    std::wstring path;
    int64_t size;
  } cases[] = {
      {Path(L"sub\\文件.txt"), 5},
      {WRoot + L"/sub/文件.txt", 5},
      {WRoot + L"\\sub/.\\..\\sub\\文件.txt", 5},
      {L"\\\\?\\" + Path(L"sub\\文件.txt"), 5},
      {L"sub\\文件.txt", 5},  // relative to the current folder
      {L"sub/文件.txt", 5},
      {Path(deep + L"\\深.txt"), 5},
      {WRoot + L"/" + deep + L"/深.txt", 5},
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

TEST_F(FileSystemTest, NamesAreListedAsTheFileSystemHoldsThem) {
  // Chinese as it is; U+F05C as the unit the component keeps for it, and back to the same file;
  // an unpaired surrogate (NTFS allows one) as it is, for the walker to refuse by name.
  Write(L"中文", "1");
  Write(L"a\uF05Cb", "2");
  const std::wstring unpaired = std::wstring(L"bad") + wchar_t(0xD800) + L".txt";
  // The unpaired name goes straight to CreateFileW, since no UTF-8 form can carry it. CREATE_NEW
  // with no sharing, and the handle is closed at once.
  HANDLE h = ::CreateFileW(Path(unpaired).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  const bool withUnpaired = h != INVALID_HANDLE_VALUE;  // wine, on a UTF-8 file system, has none
  if (withUnpaired) ::CloseHandle(h);
  std::vector<std::u16string> names;
  ASSERT_EQ(platform::ListDirectory(Root,
                                    [&](const std::u16string& name, const FileStatus&) {
                                      names.push_back(name);
                                      return true;
                                    }),
            0);
  // The U+F05C file must be listed under the component form, not under the raw on-disk unit.
  const std::u16string f05c = std::u16string(u"a") + platform::kF05CInName + u"b";
  EXPECT_NE(std::find(names.begin(), names.end(), u"中文"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), f05c), names.end());
  if (withUnpaired) {
    EXPECT_NE(std::find(names.begin(), names.end(), U(unpaired)), names.end());
  }
  FileStatus status;
  ASSERT_EQ(platform::StatPath(Root + u"\\" + f05c, status), 0);
  EXPECT_EQ(status.Size, 1);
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
  // Fresh "new" and "served" files are written at the start of each iteration. That way the second
  // way of replacing starts from the same state the first one left behind.
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    Write(L"new", "new bytes");
    Write(L"served", "old bytes");
    // FILE_SHARE_READ without FILE_SHARE_DELETE is what keeps a rename from replacing this file
    // while the handle stays open.
    HANDLE server = ::CreateFileW(Path(L"served").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const auto start = std::chrono::steady_clock::now();
    // The replacement is retried and then fails with EBUSY after at least 1.5 seconds, leaving
    // both files' bytes untouched.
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
    // Read reports "<missing>" for an absent file, so the source was moved onto the target, not
    // copied.
    EXPECT_EQ(Read(L"new"), "<missing>");
  }
}

TEST_F(FileSystemTest, UnnamedFileIsPrivateAndGoesWhenClosed) {
  UniqueFd fd;
  // The fixture's root holds nothing else, so the single listed entry is the unnamed file's
  // on-disk name.
  ASSERT_EQ(platform::CreateUnnamedFile(Root, fd), 0);
  size_t written = 0;
  ASSERT_EQ(platform::WriteAt(fd.Get(), "secret", 6, 0, written), 0);
  const auto entries = List(WRoot);
  ASSERT_EQ(entries.size(), 1u);
  const std::wstring name = entries[0].first;
  // Even with every share flag asked for, a second open is refused with ERROR_SHARING_VIOLATION,
  // so no other handle can reach the bytes.
  HANDLE other =
      ::CreateFileW(Path(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  // Closing the only handle must remove the entry, with no separate delete.
  fd.Reset();
  EXPECT_EQ(List(WRoot).size(), 0u);
  // A private copy holds the source's bytes as read once.
  Write(L"source", "payload");
  UniqueFd copy;
  FileStatus sourceStatus;
  // The source is overwritten afterwards with "changed", of equal length, yet the copy still reads
  // "payload". sourceStatus describes the source as it was copied: 7 bytes.
  ASSERT_EQ(platform::CreatePrivateCopy(U(Path(L"source")), Root, copy, sourceStatus), 0);
  Write(L"source", "changed");
  char buffer[16];
  size_t got = 0;
  ASSERT_EQ(platform::ReadAt(copy.Get(), buffer, sizeof buffer, 0, got), 0);
  EXPECT_EQ(std::string(buffer, got), "payload");
  EXPECT_EQ(sourceStatus.Size, 7);
}

// InspectName derives Owner and Mode from the file's security descriptor. Granting write to
// everyone must raise group or other write bits, and RestrictToOwner must bring the mode back to
// exactly 0600.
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
    // old points into descriptor, so descriptor stays allocated until SetEntriesInAclW has merged
    // old into updated. Both are then released with LocalFree.
    ASSERT_EQ(::GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old, nullptr,
                                &descriptor),
              DWORD(ERROR_SUCCESS));
    // A single GRANT_ACCESS entry for the trustee named EVERYONE is merged with the existing
    // entries, not put in their place.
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
  // 022 holds the group and the other write bits; either one set means the file is no longer
  // writable only by its owner.
  EXPECT_NE(status.Mode & 022, 0u);
  EXPECT_FALSE(platform::WritableOnlyByMe(status));
  // Restricted to its owner: private again, readable by nobody else either.
  UniqueFd fd;
  ASSERT_EQ(platform::OpenFile(U(Path(L"mine")), platform::Access::ReadWrite,
                               platform::Disposition::OpenExisting, platform::Sharing::Exclusive, fd),
            0);
  // RestrictToOwner works on an open handle, here read-write and exclusive. The same handle is
  // then statted so that Mode reflects the new DACL.
  ASSERT_EQ(platform::RestrictToOwner(fd.Get()), 0);
  ASSERT_EQ(platform::StatHandle(fd.Get(), status), 0);
  EXPECT_EQ(status.Mode, 0600u);
  EXPECT_TRUE(platform::WritableOnlyByMe(status));
  // A listing does not examine security: its entries count as nobody's in particular.
  const auto entries = List(WRoot);
  ASSERT_EQ(entries.size(), 1u);
  // A listed entry carries no owner, so WritableOnlyByMe is false even for this file, now 0600.
  EXPECT_FALSE(platform::WritableOnlyByMe(entries[0].second));
}

// A file another account owns is not this user's, and its owner is named (a key given to the
// Guests group signs nothing).
TEST_F(FileSystemTest, AFileOwnedByAnotherAccountIsNotMineAndItsOwnerIsNamed) {
  const std::string key = Utf8(Path(L"theirs.key"));
  UniqueFd fd;
  // The key is created with mode 0600 and closed before its owner is changed to the builtin Guests
  // SID.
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
  // A successful SetNamedSecurityInfoW alone is not trusted. The owner is read back and must equal
  // the Guests SID, or the test skips.
  const bool given = kept != nullptr && ::EqualSid(kept, sid);
  ::LocalFree(descriptor);
  if (!given)
    GTEST_SKIP() << "this system keeps no owner given away (wine reports the caller as every owner)";
  platform::FileKind kind = platform::FileKind::Other;
  uint32_t mode = 0;
  // fd is reused for the reopened key. FileOwnedByMe must report it as not mine and name the
  // owner's account, which contains "Guests".
  ASSERT_EQ(platform::OpenRegularFile(key, fd, kind, mode), 0);
  bool mine = true;
  std::string owner;
  ASSERT_EQ(platform::FileOwnedByMe(fd.Get(), mine, owner), 0);
  EXPECT_FALSE(mine);
  EXPECT_NE(owner.find("Guests"), std::string::npos) << owner;
}

// Matching ignores case, also outside ASCII ("ä*" matches "Äpfel"). "?" takes exactly one unit, so
// it fails on "ab". "*.*" matches a name that starts with a dot, and "*.txt" fails on "a.txt.bak"
// because the pattern must reach the end of the name.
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
