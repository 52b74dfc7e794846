// What a hostile or careless folder cannot do to a publish: a volume set is published whole or
// not at all (also across a crash), a file swapped after gathering or after it was read is never
// published, a file named exactly that vanished fails the job.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "Messages.h"
#include "NativeNames.h"
#include "SetPublisher.h"
#include "SevenZip.h"
#include "TestSupport.h"

namespace {

class HostileFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    source = dir / "src";
    MakeDirs(source);
    WriteFile(source + "/big.bin", RandomBytes(250000, 11));
    WriteFile(source + "/small.txt", "small");
  }
  void TearDown() override { SetPublishRenameFault(nullptr); }
  // Packs the source into dir/set.z in volumes of 100000 bytes.
  int32_t PackSet() {
    zip.LZMACompressType = TCompressType::LZMA;
    zip.LZMACompressStrength = TCompressStrength::MAXIMUM;
    zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs};
    zip.SZFileName = W(dir / "set.z");
    zip.SetVolumeSize(100000);
    zip.AddRootDir = W(source);
    zip.FileList.Clear();
    zip.FileList.Add(W(source) + u"\\*.*");
    zip.ExactFileList.Clear();
    return zip.Add();
  }
  std::string SetBytes() {
    std::string all;
    for (int n = 1; FileExists(dir / ("set.z.00" + std::to_string(n))); ++n)
      all += ReadFile(dir / ("set.z.00" + std::to_string(n)));
    return all;
  }
#ifndef _WIN32
  // Packs the set in a child process that ends (as kill -9 would end it) just before the publish's
  // rename of file index, or after the last rename when index is the count of files; true when it did.
  bool PackSetDyingAtRename(size_t index) {
    static size_t dieAt;
    dieAt = index;
    pid_t child = ::fork();
    if (child == 0) {
      SetPublishRenameFault([](size_t at) {
        if (at == dieAt) ::_exit(9);
        return 0;
      });
      PackSet();
      ::_exit(0);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 9;
  }
#endif
  bool SetTestsWith7zz() {
    return RunCommand("7zz t " + ShellQuote(dir / "set.z.001") + " >/dev/null 2>&1") == 0;
  }
  TempDir dir;
  std::string source;
  TSevenZip zip{nullptr};
};

TEST_F(HostileFolder, AFailedRenameInTheMiddleOfASetLeavesThePreviousSetWhole) {
  ASSERT_EQ(PackSet(), 0);
  const std::string previous = SetBytes();
  WriteFile(source + "/big.bin", RandomBytes(250000, 12));  // the new set differs in every volume
  SetPublishRenameFault([](size_t index) { return index == 1 ? EIO : 0; });
  EXPECT_EQ(PackSet(), -1);
  EXPECT_EQ(zip.LastError, uint32_t(EIO));
  EXPECT_TRUE(zip.VolumeNames.empty());
  EXPECT_TRUE(SetBytes() == previous) << "volume 1 was put back";
  EXPECT_TRUE(SetTestsWith7zz());
  EXPECT_EQ(FolderNames(dir.Path()), "set.z.001\nset.z.002\nset.z.003\nsrc\n") << "nothing left behind";
}

// The crash is a forked copy of this process ending mid-publish: Windows has no fork.
#ifndef _WIN32
TEST_F(HostileFolder, AKillBetweenRenamesIsSeenByReadersAndRepairedByTheNextPack) {
  ASSERT_EQ(PackSet(), 0);
  const std::string previous = SetBytes();
  WriteFile(source + "/big.bin", RandomBytes(250000, 13));
  // The publish dies after its first rename, as a power cut or kill -9 would leave it.
  ASSERT_TRUE(PackSetDyingAtRename(1));
  EXPECT_FALSE(SetBytes() == previous) << "the crash left a mixed set";

  // Readers say so and change nothing.
  const std::string mixed = FolderNames(dir.Path());
  int code = 0;
  zip.OnMessage = [&](TObject*, int c, const std::string&, const WideString&) { code = c; };
  for (const char* name : {"set.z", "set.z.001"}) {
    zip.SZFileName = W(dir / name);
    EXPECT_EQ(zip.List(), -1) << name;
    EXPECT_EQ(code, kErrPublishInterrupted) << name;
    EXPECT_EQ(zip.Test(), -1) << name;
    EXPECT_EQ(code, kErrPublishInterrupted) << name;
  }
  EXPECT_EQ(FolderNames(dir.Path()), mixed);

  // The next pack rolls the set back before it starts, then publishes whole.
  ASSERT_EQ(PackSet(), 0);
  EXPECT_TRUE(SetTestsWith7zz());
  EXPECT_EQ(FolderNames(dir.Path()), "set.z.001\nset.z.002\nset.z.003\nsrc\n");
  zip.SZFileName = W(dir / "set.z.001");
  EXPECT_EQ(zip.Test(), 2);
}
#endif

// The crash is a forked copy of this process ending mid-publish: Windows has no fork.
#ifndef _WIN32
TEST_F(HostileFolder, ASetWhollyRenamedBeforeACrashIsCompletedByTheRepair) {
  ASSERT_EQ(PackSet(), 0);
  WriteFile(source + "/big.bin", RandomBytes(100, 14));  // the new set has one volume, the old three
  // The one new volume renamed; the process dies before the old volumes 2 and 3 and the record go.
  ASSERT_TRUE(PackSetDyingAtRename(1));
  EXPECT_TRUE(PublishWasInterrupted(W(dir / "set.z")));
  EXPECT_TRUE(FileExists(dir / "set.z.003")) << "the old volumes are still there";

  {
    TPublishLock lock;  // the dead packer's lock went with it
    ASSERT_EQ(lock.Take(W(dir / "set.z")), 0);
    ASSERT_EQ(RepairInterruptedPublish(W(dir / "set.z"), lock), 0);
  }
  EXPECT_EQ(FolderNames(dir.Path()), "set.z.001\nsrc\n");
  EXPECT_TRUE(SetTestsWith7zz());
  auto items = ListWith7zz(dir / "set.z.001");
  ASSERT_EQ(items.size(), 2u);
}
#endif

// The crash is a forked copy of this process ending mid-publish: Windows has no fork. Its record
// checks are POSIX modes and links.
#ifndef _WIN32
// A repair acts only on what its record pins: a record that others could have written is left as
// it is, and a second name that no longer holds the file the record names (another file, or the
// same one rewritten in place at its size) is never renamed back.
TEST_F(HostileFolder, ARepairActsOnlyOnTheFilesItsPrivateRecordNames) {
  struct Case {
    const char* what;
    std::function<void()> tamper;
    bool repaired;
  };
  const std::string record = dir / ".publish-set.z";
  const std::string previous = dir / ".previous-set.z.001";
  std::string planted;  // what the tampering wrote under the second name
  const Case cases[] = {
      {"a record that group and others may write", [&] { ::chmod(record.c_str(), 0666); }, false},
      {"a record with a second link",
       [&] { ASSERT_EQ(::link(record.c_str(), (dir / "record-link").c_str()), 0); }, false},
      {"a second name swapped for another file",
       [&] {
         ::unlink(previous.c_str());
         WriteFile(previous, planted = "planted");
       },
       true},
      {"a second name rewritten in place at its size",
       [&] {
         struct stat before {};
         ASSERT_EQ(::stat(previous.c_str(), &before), 0);
         WriteFile(previous, planted = std::string(size_t(before.st_size), 'p'));
         struct stat after {};
         ASSERT_EQ(::stat(previous.c_str(), &after), 0);
         ASSERT_EQ(after.st_ino, before.st_ino);
         ASSERT_EQ(after.st_size, before.st_size);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(PackSet(), 0);
    WriteFile(source + "/big.bin", RandomBytes(250000, 15));
    ASSERT_TRUE(PackSetDyingAtRename(1));
    ASSERT_TRUE(FileExists(record));
    c.tamper();
    TPublishLock lock;
    ASSERT_EQ(lock.Take(W(dir / "set.z")), 0);
    const std::string before = FolderNames(dir.Path());
    const int err = RepairInterruptedPublish(W(dir / "set.z"), lock);
    if (!c.repaired) {
      EXPECT_EQ(err, EEXIST);
      EXPECT_EQ(FolderNames(dir.Path()), before) << "nothing was touched";
    } else {
      EXPECT_EQ(err, 0);
      EXPECT_TRUE(ReadFile(dir / "set.z.001") != planted) << "the tampered file was put back";
      EXPECT_TRUE(ReadFile(previous) == planted) << "the tampered file is left where it is";
    }
    lock.Release();
    // Cleared for the next case, as the folder's owner would.
    for (const char* name :
         {".publish-set.z", ".lock-set.z", "record-link", ".previous-set.z.001", ".previous-set.z.002",
          ".previous-set.z.003", ".partial-set.z.001", ".partial-set.z.002", ".partial-set.z.003",
          "set.z.001", "set.z.002", "set.z.003"})
      ::unlink((dir / name).c_str());
  }
}
#endif

// A record of this user's own that names anything but the set's own files (another file of the
// folder, a path, a name that is no hexadecimal) is refused as unreadable: nothing it names is
// touched.
TEST_F(HostileFolder, ARecordNamingAnythingButTheSetsOwnFilesIsRefusedAndNothingTouched) {
  WriteFile(dir / "index.html", "the web root's page");
  WriteFile(dir / "set.z", "the live archive");
  const std::string record = dir / ".publish-set.z";
  auto hex = [](const std::string& bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += {kDigits[c >> 4], kDigits[c & 15]};
    return out;
  };
  // Names that would make a completion remove them, or a roll-back rename over them.
  const std::string lines[] = {
      "new " + hex("index.html") + " 1 1 1 1\n",
      "old " + hex("index.html") + " 1 1 1 1\n",
      "new " + hex("set.zip") + " 1 1 1 1\n",
      "new " + hex("sub/set.z") + " 1 1 1 1\n",
      "new " + hex("../set.z") + " 1 1 1 1\n",
      "new " + hex(".previous-set.z") + " 1 1 1 1\n",
      "new 7g65742e7a 1 1 1 1\n",  // no hexadecimal
      "new " + hex("set.z") + " 1 x 1 1\n",
      "new " + hex("set.z") + "\n",
  };
  TPublishLock lock;
  ASSERT_EQ(lock.Take(W(dir / "set.z")), 0);
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    WriteFile(record, "patchpacker publish 2\nnew " + hex("set.z") + " 1 1 1 1\n" + line);
    ASSERT_EQ(::chmod(record.c_str(), 0600), 0);
    const std::string before = FolderNames(dir.Path());
    WideString inTheWay;
    EXPECT_EQ(RepairInterruptedPublish(W(dir / "set.z"), lock, &inTheWay), EINVAL);
    EXPECT_EQ(U8(inTheWay), record);
    EXPECT_EQ(FolderNames(dir.Path()), before);
    EXPECT_EQ(ReadFile(dir / "index.html"), "the web root's page");
    EXPECT_EQ(ReadFile(dir / "set.z"), "the live archive");
  }
}

TEST_F(HostileFolder, AFileSwappedAfterGatheringForOneOfTheSameSizeAndTimeIsNeverPublished) {
  zip.VerifyBeforePublish = true;
  WriteFile(dir / "other.bin", RandomBytes(250000, 99));
  ASSERT_EQ(RunCommand("touch -r " + ShellQuote(source + "/big.bin") + " " + ShellQuote(dir / "other.bin")),
            0);
  WriteFile(dir / "set.z.001", "the live set");
  zip.OnPreProgress = [&](TObject*, int64_t) {
  // Between gathering and reading, the file is replaced by another file of equal size and time.
#ifdef _WIN32
    std::filesystem::rename(dir / "other.bin", source + "/big.bin");  // the C runtime's replaces nothing
#else
    ::rename((dir / "other.bin").c_str(), (source + "/big.bin").c_str());
#endif
  };
  WideString named;
  zip.OnMessage = [&](TObject*, int, const std::string&, const WideString& name) { named = name; };
  EXPECT_EQ(PackSet(), -1);
  EXPECT_EQ(zip.ErrCode, kErrFileChanged);
  EXPECT_EQ(Slashes(platform::NativePath(named)), source + "/big.bin");
  EXPECT_EQ(ReadFile(dir / "set.z.001"), "the live set");
}

// Files swapped after they were read, each for another of the same size and time, before the
// check of every packed file: the files under their names are no longer the ones read, and the
// job fails naming the first of them in the order they were gathered. Past 512 files the check
// runs on several threads: the last file gathered is checked as the first is.
TEST_F(HostileFolder, FilesSwappedAfterTheyWereReadAreCaughtAndTheFirstIsNamed) {
  struct Case {
    int files;                   // added to the source beside big.bin and small.txt
    std::vector<int> positions;  // the swapped files' places in the gathering order; -1 the last
    int named;                   // the place of the file the failure names
  };
  const Case cases[] = {{3, {1}, 1}, {600, {-1}, -1}, {0, {-1, 220}, 220}};
  zip.VerifyBeforePublish = true;
  for (const Case& c : cases) {
    for (int i = 0; i < c.files; ++i)
      WriteFile(source + "/f" + std::to_string(i) + ".txt", RandomBytes(100 + i % 7, uint32_t(i)));
    // A flat folder is gathered in the order of its listing.
    std::vector<std::string> gathered;
    ASSERT_EQ(platform::ListDirectory(W(source),
                                      [&](const std::u16string& entry, const platform::FileStatus&) {
                                        gathered.push_back(source + "/" + U8(entry));
                                        return true;
                                      }),
              0);
    auto at = [&](int position) {
      return gathered.at(position < 0 ? gathered.size() - 1 : size_t(position));
    };
    SCOPED_TRACE(std::to_string(gathered.size()) + " files, the named one " + at(c.named));
    WriteFile(dir / "set.z.001", "the live set");
    bool swapped = false;
    zip.OnTestProgress = [&](TObject*, const WideString&, int64_t, int64_t) {
      if (swapped) return;  // every file has been read by the first report of the test
      swapped = true;
      for (int position : c.positions) {
        const std::string victim = at(position), other = dir / "other";
        WriteFile(other, RandomBytes(std::filesystem::file_size(victim), 1000));
        std::filesystem::last_write_time(other, std::filesystem::last_write_time(victim));
        std::filesystem::rename(other, victim);  // replaces it on both systems
      }
    };
    WideString named;
    zip.OnMessage = [&](TObject*, int, const std::string&, const WideString& n) { named = n; };
    EXPECT_EQ(PackSet(), -1);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(zip.ErrCode, kErrFileChanged);
    EXPECT_EQ(Slashes(platform::NativePath(named)), at(c.named));
    EXPECT_TRUE(ReadFile(dir / "set.z.001") == "the live set");
    zip.OnTestProgress = nullptr;
  }
}

TEST_F(HostileFolder, AFileNamedExactlyThatVanishedFailsTheJobNamingIt) {
  WriteFile(dir / "patch.z", "the live patch");
  zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs};
  zip.SZFileName = W(dir / "patch.z");
  zip.AddRootDir = W(source);
  zip.FileList.Clear();
  for (const char* name : {"small.txt", "gone*.txt"}) zip.ExactFileList.Add(W(source) + u"\\" + W(name));
  WideString named;
  zip.OnMessage = [&](TObject*, int, const std::string&, const WideString& name) { named = name; };
  EXPECT_EQ(zip.Add(), -1);
  EXPECT_EQ(zip.ErrCode, kErrFileNotFound);
  EXPECT_EQ(Slashes(platform::NativePath(named)), source + "/gone*.txt");
  EXPECT_EQ(ReadFile(dir / "patch.z"), "the live patch");
}

// POSIX owners: another user's file, planted once the pack has begun (past its start-up checks),
// under the temporary name of a volume past the new set's last.
#ifndef _WIN32
TEST_F(HostileFolder, AnotherUsersTemporaryPastTheSetsLastVolumeIsNamedAndLeftAsItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to plant a file as another user";
  ASSERT_EQ(::chmod(dir.Path().c_str(), 01777), 0);  // a shared web root
  const std::string planted = dir / ".partial-set.z.004";
  bool plantedYet = false;
  zip.OnProgress = [&](TObject*, const WideString&, int64_t, int64_t) {
    if (plantedYet) return;
    plantedYet = true;
    WriteFile(planted, "the other user's file");
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  };
  WideString named;
  zip.OnMessage = [&](TObject*, int, const std::string&, const WideString& name) { named = name; };
  EXPECT_EQ(PackSet(), -1);
  EXPECT_TRUE(plantedYet);
  EXPECT_EQ(zip.ErrCode, kErrPublishBlocked);
  EXPECT_EQ(U8(named), planted);
  EXPECT_EQ(ReadFile(planted), "the other user's file");
  EXPECT_EQ(FolderNames(dir.Path()), ".partial-set.z.004\nsrc\n") << "nothing published, nothing left";
}
#endif

}  // namespace
