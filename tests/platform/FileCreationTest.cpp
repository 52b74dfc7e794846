// The platform layer's files on both systems: creating never opens what a name already holds, a
// temporary takes only an idle leftover, locks (share modes on Windows), positional reads and
// writes, a replacement taking over the replaced file's permissions, and the small files kept
// private.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "FileSystem.h"
#include "FileSystemFixture.h"
#include "NativeNames.h"
#include "SmallFiles.h"
#include "UniqueFd.h"

namespace {

using platform::FileStatus;
using platform::UniqueFd;

// Every creating call returns EEXIST on a taken name; errors come back as errno values, with 0 for
// success.
TEST_F(FileSystemTest, CreatingNewNeverOpensAnExistingName) {
  Write(u"taken", "keep");
  MakeFolder(u"folder");
  UniqueFd fd;
  EXPECT_EQ(platform::OpenFile(Path(u"taken"), platform::Access::ReadWrite, platform::Disposition::CreateNew,
                               platform::Sharing::Exclusive, fd),
            EEXIST);
  EXPECT_EQ(platform::CreateExclusive(Shown(Path(u"taken")), 0600, fd), EEXIST);
  EXPECT_EQ(platform::CreateTemporary(Path(u"folder"), fd), EEXIST);
  // With false the rename is refused on the taken target.
  EXPECT_EQ(platform::RenameFile(Path(u"folder"), Path(u"taken"), false), EEXIST);
  EXPECT_EQ(platform::LinkFile(Path(u"taken"), Path(u"taken")), EEXIST);
  EXPECT_EQ(Read(u"taken"), "keep");
  // Opening a folder or an absent name fails with EISDIR and ENOENT rather than creating anything.
  EXPECT_EQ(platform::OpenFile(Path(u"folder"), platform::Access::Read, platform::Disposition::OpenExisting,
                               platform::Sharing::ShareRead, fd),
            EISDIR);
  EXPECT_EQ(platform::OpenFile(Path(u"none"), platform::Access::Read, platform::Disposition::OpenExisting,
                               platform::Sharing::ShareRead, fd),
            ENOENT);
}

TEST_F(FileSystemTest, CreateTemporaryTakesOnlyAnIdleLeftover) {
  Write(u"leftover", "from a killed job");
  UniqueFd fd;
  // The leftover is idle, so CreateTemporary opens it; the read at the end shows its old bytes
  // were cut away.
  ASSERT_EQ(platform::CreateTemporary(Path(u"leftover"), fd), 0);
  size_t written = 0;
  ASSERT_EQ(platform::WriteAt(fd.Get(), "new", 3, 0, written), 0);
  // Held by this running job: a second one does not take it.
  UniqueFd second;
  // kLockHeld, not EEXIST: the first handle still holds the file.
  EXPECT_EQ(platform::CreateTemporary(Path(u"leftover"), second), kLockHeld);
  fd.Reset();
  EXPECT_EQ(Read(u"leftover"), "new");
}

TEST_F(FileSystemTest, ShareModesActAsTheLocks) {
  Write(u"f", "data");
  const std::u16string f = Path(u"f");
  auto open = [&](platform::Access access, platform::Sharing sharing, UniqueFd& fd) {
    return platform::OpenFile(f, access, platform::Disposition::OpenExisting, sharing, fd);
  };
  UniqueFd reader, reader2, writer;
  ASSERT_EQ(open(platform::Access::Read, platform::Sharing::ShareRead, reader), 0);
  EXPECT_EQ(open(platform::Access::Read, platform::Sharing::ShareRead, reader2), 0);
  // Exclusive opens are refused while any reader holds the file, and readers while a writer does.
  EXPECT_EQ(open(platform::Access::ReadWrite, platform::Sharing::Exclusive, writer),
            kLockHeld);  // not while read
  reader.Reset();
  reader2.Reset();
  ASSERT_EQ(open(platform::Access::ReadWrite, platform::Sharing::Exclusive, writer), 0);
  EXPECT_EQ(open(platform::Access::Read, platform::Sharing::ShareRead, reader),
            kLockHeld);  // not while written
  // Turned into a shared lock: readers come in, writers still do not; the file keeps its bytes and
  // its time can still be set.
  size_t written = 0;
  ASSERT_EQ(platform::WriteAt(writer.Get(), "DATA", 4, 0, written), 0);
  // ShareLock lowers the writer's lock in place: the handle stays valid and readable, and other
  // readers may now open.
  ASSERT_EQ(platform::ShareLock(writer), 0);
  ASSERT_TRUE(writer.Valid());
  EXPECT_EQ(open(platform::Access::Read, platform::Sharing::ShareRead, reader), 0);
  UniqueFd other;
  EXPECT_EQ(open(platform::Access::ReadWrite, platform::Sharing::Exclusive, other), kLockHeld);
  // Setting the time and syncing still work through the downgraded handle.
  EXPECT_EQ(platform::SetLastWriteTime(writer.Get(), 1600000000), 0);
  EXPECT_EQ(platform::SyncFile(writer.Get()), 0);
  char buffer[8] = {};
  size_t got = 0;
  ASSERT_EQ(platform::ReadAt(writer.Get(), buffer, sizeof buffer, 0, got), 0);
  EXPECT_EQ(std::string(buffer, got), "DATA");
  // Removal and renaming stay possible while it is open, as on POSIX.
  reader.Reset();
  // With true the rename goes ahead although the writer is still open.
  EXPECT_EQ(platform::RenameFile(f, Path(u"g"), true), 0);
}

// ReadAt and WriteAt take their offset per call, so threads can share one handle without a seek
// between them.
TEST_F(FileSystemTest, ReadAtAndWriteAtArePositional) {
  UniqueFd fd;
  ASSERT_EQ(platform::OpenFile(Path(u"p"), platform::Access::ReadWrite, platform::Disposition::CreateAlways,
                               platform::Sharing::Exclusive, fd),
            0);
  // Two threads write their own halves through one handle at once.
  std::vector<std::thread> threads;
  for (char c : {'a', 'b'})
    threads.emplace_back([&, c] {
      const std::string block(4096, c);
      // 'a' fills blocks 0 to 63 and 'b' blocks 64 to 127, so the halves meet at offset 262144 and
      // the file ends at 524288.
      const int64_t base = c == 'a' ? 0 : 64 * 4096;
      for (int i = 0; i < 64; ++i) {
        size_t written = 0;
        EXPECT_EQ(platform::WriteAt(fd.Get(), block.data(), block.size(), base + i * 4096, written), 0);
        EXPECT_EQ(written, block.size());
      }
    });
  for (std::thread& t : threads) t.join();
  int64_t position = 0;
  // Whence 2 seeks from the end, so the position is the file size.
  ASSERT_EQ(platform::SeekFile(fd.Get(), 0, 2, position), 0);
  EXPECT_EQ(position, 128 * 4096);
  // The handle's position is moved to 7 to show that the ReadAt below ignores it.
  ASSERT_EQ(platform::SeekFile(fd.Get(), 7, 0, position), 0);
  std::string buffer(8, '\0');
  size_t got = 0;
  // Four bytes before the boundary: four of 'a', then four of 'b'.
  ASSERT_EQ(platform::ReadAt(fd.Get(), buffer.data(), 8, 64 * 4096 - 4, got), 0);
  EXPECT_EQ(buffer, "aaaabbbb");
  ASSERT_EQ(platform::ReadAt(fd.Get(), buffer.data(), 8, 128 * 4096 - 3, got), 0);
  EXPECT_EQ(got, 3u);  // short only at the end
  // Reading wholly past the end succeeds with 0 bytes.
  ASSERT_EQ(platform::ReadAt(fd.Get(), buffer.data(), 8, 128 * 4096 + 100, got), 0);
  EXPECT_EQ(got, 0u);
  // Past the end: the gap reads as zeros.
  size_t written = 0;
  // Offset 4294967301 lies beyond 32 bits; reading from one byte earlier gives the zero filling
  // the gap, then 'z'.
  ASSERT_EQ(platform::WriteAt(fd.Get(), "z", 1, (int64_t(1) << 32) + 5, written), 0);
  ASSERT_EQ(platform::ReadAt(fd.Get(), buffer.data(), 2, (int64_t(1) << 32) + 4, got), 0);
  EXPECT_EQ(buffer.substr(0, got), std::string("\0z", 2));
}

TEST_F(FileSystemTest, ReplacementTakesOverTheReplacedFilesDacl) {
  Write(u"published", "old");
  {
    UniqueFd fd;
    ASSERT_EQ(platform::OpenFile(Path(u"published"), platform::Access::ReadWrite,
                                 platform::Disposition::OpenExisting, platform::Sharing::Exclusive, fd),
              0);
    // RestrictToOwner leaves mode 0600, which the fresh temporary must not already have.
    ASSERT_EQ(platform::RestrictToOwner(fd.Get()), 0);
  }
  FileStatus replaced, fresh, taken;
  ASSERT_EQ(platform::InspectName(Path(u"published"), replaced), 0);
  ASSERT_EQ(replaced.Mode, 0600u);
  UniqueFd fd;
  ASSERT_EQ(platform::CreateTemporary(Path(u"published.partial"), fd), 0);
  ASSERT_EQ(platform::StatHandle(fd.Get(), fresh), 0);
  ASSERT_NE(fresh.Mode, 0600u);  // what the folder gives
  // Given the replaced file's status, TakeOverOwnership sets the temporary to its mode 0600 and
  // leaves it owned by the effective user.
  platform::TakeOverOwnership(fd.Get(), Path(u"published"), replaced);
  ASSERT_EQ(platform::StatHandle(fd.Get(), taken), 0);
  EXPECT_EQ(taken.Mode, 0600u);
  EXPECT_EQ(taken.Owner, platform::EffectiveUser());
}

TEST_F(FileSystemTest, SmallFilesKeepSecretsPrivateAndReadOnlyDiskFiles) {
  const std::string key = Shown(Path(u"key"));
  UniqueFd fd;
  // CreateExclusive makes the key at 0600; SyncAndClose releases the handle before it is reopened
  // below.
  ASSERT_EQ(platform::CreateExclusive(key, 0600, fd), 0);
  ASSERT_EQ(platform::WriteAll(fd.Get(), "k", 1), 0);
  ASSERT_EQ(platform::SyncAndClose(fd), 0);
  platform::FileKind kind = platform::FileKind::Other;
  // Preset to values a correct call must overwrite: mode 0777 here, and owner below as "unset".
  uint32_t mode = 0777;
  ASSERT_EQ(platform::OpenRegularFile(key, fd, kind, mode), 0);
  EXPECT_EQ(kind, platform::FileKind::Regular);
  EXPECT_EQ(mode & 077, 0u);
  EXPECT_TRUE(fd.Valid());
  bool mine = false;
  std::string owner = "unset";
  ASSERT_EQ(platform::FileOwnedByMe(fd.Get(), mine, owner), 0);
  EXPECT_TRUE(mine);
  // For a file of the caller's own, the owner name comes back empty.
  EXPECT_EQ(owner, "");
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  const struct {
    std::string path;
    platform::FileKind kind;
  } refused[] = {{device, platform::FileKind::Device}, {Shown(Root), platform::FileKind::Folder}};
  for (const auto& c : refused) {
    UniqueFd other;
    // A device or folder is no error: the call returns 0, names the kind and leaves the handle
    // unopened.
    ASSERT_EQ(platform::OpenRegularFile(c.path, other, kind, mode), 0) << c.path;
    EXPECT_EQ(kind, c.kind) << c.path;
    EXPECT_FALSE(other.Valid());
  }
  EXPECT_TRUE(platform::NameExists(key));
  fd.Reset();
  // RemoveName works once the handle is released, and the name is then gone.
  platform::RemoveName(key);
  EXPECT_FALSE(platform::NameExists(key));
}

}  // namespace
