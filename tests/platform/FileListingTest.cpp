// The platform layer's listings and identities on both systems: what a listing tells of a file,
// when a file counts as another, links (junctions on Windows) described by their targets, walking
// through open folders, and files reached one after another through the folder kept from the last.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <string>
#include <thread>

#include "FileSystem.h"
#include "FileSystemFixture.h"
#include "NativeNames.h"
#include "SiblingFiles.h"
#include "UniqueFd.h"

namespace {

using platform::EntryKind;
using platform::FileStatus;
using platform::UniqueFd;

#ifdef _WIN32
constexpr char16_t kSeparator = u'\\';
#else
constexpr char16_t kSeparator = u'/';
#endif

TEST_F(FileSystemTest, ListingTellsSizeTimeAttributesAndIdentity) {
  MakeFolder(u"folder");
  Write(u"只读.bin", std::string(1234, 'x'));
  Write(u"other.bin", std::string(1234, 'y'));
  const std::u16string readOnly = Path(u"只读.bin");
  {
    UniqueFd fd;
    ASSERT_EQ(platform::OpenFile(readOnly, platform::Access::ReadWrite, platform::Disposition::OpenExisting,
                                 platform::Sharing::Exclusive, fd),
              0);
    ASSERT_EQ(platform::SetLastWriteTime(fd.Get(), 1700000000), 0);
  }
  SetReadOnly(u"只读.bin", true);
#ifdef _WIN32
  ASSERT_TRUE(
      ::SetFileAttributesW(Path(L"只读.bin").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
#endif
  const auto entries = List(Root);
  ASSERT_EQ(entries.size(), 3u);
  const FileStatus* file = Find(entries, u"只读.bin");
  const FileStatus* folder = Find(entries, u"folder");
  const FileStatus* other = Find(entries, u"other.bin");
  ASSERT_TRUE(file && folder && other);
  EXPECT_EQ(file->Kind, EntryKind::Regular);
  EXPECT_EQ(file->Size, 1234);
  EXPECT_EQ(file->LastWrite, 116444736000000000ull + 1700000000ull * 10000000);
  EXPECT_EQ(file->Attributes & (0x01 | 0x10), 0x01u);  // read-only, no folder
#ifdef _WIN32
  if (!UnderWine()) {
    EXPECT_NE(file->Attributes & FILE_ATTRIBUTE_HIDDEN, 0u);  // wine keeps no hidden bit
  }
#endif
  EXPECT_FALSE(file->Link);
  EXPECT_EQ(folder->Kind, EntryKind::Directory);
  EXPECT_EQ(folder->Size, 0);
  EXPECT_NE(folder->Attributes & 0x10, 0u);
  // Identity: the volume and file index (device and inode) the file itself gives, distinct for
  // distinct files.
  FileStatus direct;
  ASSERT_EQ(platform::StatPath(readOnly, direct), 0);
  EXPECT_EQ(file->Device, direct.Device);
  EXPECT_EQ(file->Inode, direct.Inode);
  EXPECT_EQ(file->ChangeNs, direct.ChangeNs);
  EXPECT_NE(file->Inode, other->Inode);
  EXPECT_EQ(direct.Links, 1u);
  HardLink(u"只读.bin", u"second.bin");
  ASSERT_EQ(platform::StatPath(readOnly, direct), 0);
  EXPECT_EQ(direct.Links, 2u);
  // A file swapped for another of the same size and time is not the same file.
  SetReadOnly(u"只读.bin", false);
  Remove(u"second.bin");
  FileStatus before;
  ASSERT_EQ(platform::StatPath(readOnly, before), 0);
  Rename(u"other.bin", u"只读.bin");
  {
    UniqueFd fd;
    ASSERT_EQ(platform::OpenFile(readOnly, platform::Access::ReadWrite, platform::Disposition::OpenExisting,
                                 platform::Sharing::Exclusive, fd),
              0);
    ASSERT_EQ(platform::SetLastWriteTime(fd.Get(), 1700000000), 0);
  }
  FileStatus after;
  ASSERT_EQ(platform::StatPath(readOnly, after), 0);
  EXPECT_EQ(after.Size, before.Size);
  EXPECT_EQ(after.LastWrite, before.LastWrite);
  EXPECT_FALSE(platform::SameFile(before, after));
}

TEST_F(FileSystemTest, ChangeTimeMovesWithAnyChange) {
  Write(u"f.txt", "abc");
  FileStatus before, after;
  ASSERT_EQ(platform::StatPath(Path(u"f.txt"), before), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  SetReadOnly(u"f.txt", true);
  ASSERT_EQ(platform::StatPath(Path(u"f.txt"), after), 0);
  EXPECT_NE(after.ChangeNs, before.ChangeNs);
  EXPECT_EQ(after.LastWrite, before.LastWrite);
}

TEST_F(FileSystemTest, JunctionIsListedAsLinkToItsTarget) {
  MakeFolder(u"root");
  MakeFolder(u"root/inside");
  MakeFolder(u"outside");
  Write(u"root/inside/x.txt", "x");
  if (!MakeLink(Path(u"root/in-link"), Path(u"root/inside")) ||
      !MakeLink(Path(u"root/out-link"), Path(u"outside")))
    GTEST_SKIP() << "no link could be made here";
  const auto entries = List(Path(u"root"));
  const FileStatus* inside = Find(entries, u"inside");
  const FileStatus* link = Find(entries, u"in-link");
  ASSERT_TRUE(inside && link);
  EXPECT_FALSE(inside->Link);
  EXPECT_TRUE(link->Link);
  EXPECT_EQ(link->Kind, EntryKind::Directory);
  EXPECT_EQ(link->Inode, inside->Inode);  // it describes its target
  EXPECT_EQ(link->Device, inside->Device);
  FileStatus byName;
  ASSERT_EQ(platform::StatPath(Path(u"root/in-link"), byName), 0);
  EXPECT_TRUE(byName.Link);
  // Whether a link leaves the folder: its resolved target against the folder's resolved path.
  std::string root, in, out;
  ASSERT_EQ(platform::ResolvedPath(Path(u"root"), root), 0);
  UniqueFd dir;
  ASSERT_EQ(platform::OpenDirectory(Path(u"root"), dir), 0);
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
  MakeFolder(u"gone");
  if (!MakeLink(Path(u"link"), Path(u"gone"))) GTEST_SKIP() << "no link could be made here";
  Remove(u"gone");
  const auto entries = List(Root);
  const FileStatus* link = Find(entries, u"link");
#ifdef _WIN32
  if (link == nullptr && UnderWine()) GTEST_SKIP() << "wine lists no broken link";
#endif
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->Link);
  EXPECT_EQ(link->Kind, EntryKind::DanglingLink);
}

TEST_F(FileSystemTest, OpenDirectoryAtFollowsTheFolderNotItsOldPath) {
  MakeFolder(u"a");
  MakeFolder(u"a/sub");
  Write(u"a/sub/in-a.txt", "a");
  UniqueFd parent;
  ASSERT_EQ(platform::OpenDirectory(Path(u"a"), parent), 0);
  UniqueFd child, up;
  FileStatus upStatus, parentStatus;
  ASSERT_EQ(platform::OpenDirectoryAt(parent.Get(), u"sub", child), 0);
  ASSERT_EQ(platform::OpenDirectoryAt(child.Get(), u"..", up), 0);
  ASSERT_EQ(platform::StatHandle(up.Get(), upStatus), 0);
  ASSERT_EQ(platform::StatHandle(parent.Get(), parentStatus), 0);
  EXPECT_EQ(upStatus.Inode, parentStatus.Inode);
  // The folder is moved away and another put under its name: the open stays in the folder held.
  Rename(u"a", u"moved");
  MakeFolder(u"a");
  MakeFolder(u"a/sub");
  ASSERT_EQ(platform::OpenDirectoryAt(parent.Get(), u"sub", child), 0);
  FileStatus opened, original;
  ASSERT_EQ(platform::StatHandle(child.Get(), opened), 0);
  ASSERT_EQ(platform::StatPath(Path(u"moved/sub"), original), 0);
  EXPECT_EQ(opened.Inode, original.Inode);
  EXPECT_EQ(
      platform::OpenDirectoryAt(parent.Get(), u"sub" + std::u16string(1, kSeparator) + u"in-a.txt", child),
      ENOTDIR);
  EXPECT_EQ(platform::OpenDirectoryAt(parent.Get(), u"none", child), ENOENT);
}

// Files opened and identified one after another through a folder kept from the file before: the
// same file, identity and error as the plain functions give (a namesake in the next folder is
// not taken for the file before), through a link too, and a file replaced while its folder is
// kept is the new file.
TEST_F(FileSystemTest, SiblingFilesGiveWhatThePlainFunctionsGive) {
  Write(u"a.bin", "first");
  MakeFolder(u"sub");
  Write(u"sub/a.bin", "a namesake");
  Write(u"sub/b.bin", "second file");
  Write(u"sub/c.bin", "third");
  Write(u"d.bin", "fourth file!");
  const bool linked = MakeLink(Path(u"through"), Path(u"sub"));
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
  auto check = [&](const std::u16string& relative) {
    SCOPED_TRACE(Shown(relative));
    const std::u16string path = Path(relative);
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
  for (const char16_t* relative : {u"a.bin", u"sub/a.bin", u"sub/b.bin", u"sub/c.bin", u"sub/gone.bin",
                                   u"sub", u"d.bin", u"gone/a.bin", u"a.bin"})
    check(relative);
  if (linked) {
    check(u"through/b.bin");
    check(u"through");
  }
  // Replaced at its size while its folder is kept: the file the name holds now.
  FileStatus before, after;
  ASSERT_EQ(siblings.Identify(Path(u"d.bin"), before), 0);
  Write(u"other.bin", "fourth file?");
  Rename(u"other.bin", u"d.bin");
  ASSERT_EQ(siblings.Identify(Path(u"d.bin"), after), 0);
  EXPECT_NE(after.Inode, before.Inode);
  check(u"d.bin");
}

}  // namespace
