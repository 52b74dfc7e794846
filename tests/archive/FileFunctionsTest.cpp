#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include "FileFunctions.h"
#include "FileSystem.h"
#include "NativeNames.h"
#include "TestSupport.h"
#include "WideStringList.h"

namespace {

class FileFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    UnicodeFileApi = true;
    WriteFile(dir / "a.txt", "hello");
    MakeDirs(dir / "sub");
  }
  void TearDown() override { UnicodeFileApi = true; }
  TempDir dir;
};

TEST_F(FileFunctions, QueryFileInfoDescribesFilesDirectoriesAndMissingPaths) {
  int64_t size;
  FILETIME time;
  uint32_t attributes;
  EXPECT_EQ(QueryFileInfo(W(dir / "missing"), size, time, attributes), -1);
  EXPECT_EQ(size, -1);
  EXPECT_EQ(attributes, 0xFFFFFFFFu);
  EXPECT_EQ(FileTimeToU64(time), 0u);

  ::chmod((dir / "a.txt").c_str(), 0444);
  EXPECT_EQ(QueryFileInfo(W(dir / "a.txt"), size, time, attributes), 5);
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
#ifdef _WIN32
  EXPECT_EQ(FileTimeToU64(time), WindowsWriteTime(dir / "a.txt"));
#else
  struct stat st;
  ::stat((dir / "a.txt").c_str(), &st);
  EXPECT_EQ(FileTimeToU64(time), 116444736000000000ull + uint64_t(st.st_mtim.tv_sec) * 10000000 +
                                     uint64_t(st.st_mtim.tv_nsec / 100));
#endif

  EXPECT_EQ(QueryFileInfo(W(dir / "sub"), size, time, attributes), 0);
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_DIRECTORY);
  // Component paths use "\" as a separator as well.
  EXPECT_EQ(QueryFileInfo(W(dir.Path()) + u"\\a.txt", size, time, attributes), 5);
  EXPECT_EQ(QueryFileInfo(W(dir.Path()) + u"\\*.txt", size, time, attributes), 5);
}

TEST_F(FileFunctions, PathExistsCountsDirectoriesOnlyWithTheUnicodeSwitch) {
  EXPECT_TRUE(PathExists(W(dir / "sub")));
  EXPECT_TRUE(PathExists(W(dir / "a.txt")));
  EXPECT_FALSE(PathExists(W(dir / "nothing")));
  UnicodeFileApi = false;
  EXPECT_FALSE(PathExists(W(dir / "sub")));
  EXPECT_TRUE(PathExists(W(dir / "a.txt")));
  EXPECT_TRUE(DirectoryPresent(W(dir / "sub")));
  EXPECT_FALSE(DirectoryPresent(W(dir / "a.txt")));
  EXPECT_FALSE(DirectoryPresent(u""));
}

TEST_F(FileFunctions, ExclusiveOpenKeepsOthersOutAndSizesAreMeasured) {
  uint32_t error = 0;
  platform::UniqueFd first = OpenFileHandle(W(dir / "a.txt"), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr, &error);
  ASSERT_TRUE(first.Valid());
  platform::UniqueFd second = OpenFileHandle(W(dir / "a.txt"), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, 0, nullptr, &error);
  EXPECT_FALSE(second.Valid());
  EXPECT_NE(error, 0u);
  EXPECT_EQ(SeekFile64(first.Get(), 0, 2), 5);
  first.Reset();
  EXPECT_EQ(OpenedFileSize(W(dir / "a.txt")), 5u);
  EXPECT_EQ(OpenedFileSize(W(dir / "missing")), 0u);
  OpenFileHandle(W(dir / "missing"), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr,
                 &error);
  EXPECT_EQ(error, 2u);  // ENOENT
}

// A name on disk is bytes on POSIX only; on Windows it is UTF-16, and "\\" is no name's character.
#ifndef _WIN32
TEST_F(FileFunctions, NamesOnDiskRoundTripWhateverTheirBytes) {
  const std::string names[] = {"plain.txt",
                               "补丁.dat",
                               std::string("bad\xff\xfe.bin"),
                               "back\\slash",
                               "\xef\x81\x9c.txt" /* U+F05C itself */,
                               "emoji\xf0\x9f\x98\x80"};
  for (const std::string& name : names) {
    WideString wide = platform::ComponentName(name);
    EXPECT_EQ(wide.find(u'\\'), WideString::npos) << name;
    EXPECT_EQ(platform::NativePath(wide), name);
  }
  EXPECT_EQ(platform::NativePath(u"D:\\patch\\a"), "D:/patch/a");
}
#endif

TEST_F(FileFunctions, FixedDisksAreNotRemovable) {
  EXPECT_FALSE(IsRemovableDrive(W(dir.Path())));
}

// Linux's block device table under /sys: Windows asks the drive's type instead.
#ifndef _WIN32
// The kernel's flag is found for a whole disk and, one level up, for a partition of one; without
// a flag to read the answer is "not removable". Read from a table laid out as the kernel's is.
TEST_F(FileFunctions, TheKernelsRemovableFlagIsReadForADiskAndItsPartitions) {
  struct stat st {};
  ASSERT_EQ(::stat(dir.Path().c_str(), &st), 0);
  const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  struct Case {
    const char* what;
    const char* diskFlag;  // the disk's "removable"; null: none
    bool partition;        // the device is a partition of the disk (its own folder has no flag)
    bool removable;
  };
  const Case cases[] = {
      {"a removable disk", "1\n", false, true},
      {"a fixed disk", "0\n", false, false},
      {"a removable disk's partition", "1\n", true, true},
      {"a fixed disk's partition", "0\n", true, false},
      {"no flag to read", nullptr, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir sys;
    MakeDirs(sys / "devices/disk/part");
    if (c.diskFlag) WriteFile(sys / "devices/disk/removable", c.diskFlag);
    MakeDirs(sys / "block");
    const std::string target = c.partition ? "../devices/disk/part" : "../devices/disk";
    ASSERT_EQ(::symlink(target.c_str(), (sys / ("block/" + device)).c_str()), 0);
    EXPECT_EQ(platform::IsRemovableDevice(W(dir.Path()), sys / "block"), c.removable);
  }
}
#endif

}  // namespace
