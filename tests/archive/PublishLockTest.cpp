// One packer at a time per archive name: the lock a pack holds from before its repair until its
// publish is complete, which a second packer fails on at once (told which process holds it), which
// goes with its process however the process ends, and under which alone a repair acts.
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "FileSystem.h"
#include "Messages.h"
#include "NameLock.h"
#include "PublishLock.h"
#include "SetPublisher.h"
#include "SevenZip.h"
#include "TestProcess.h"
#include "TestSupport.h"

namespace {

constexpr const char* kHoldVariable = "PATCHPACKER_TEST_HOLD_LOCK";

// A copy of this test program that takes the lock of an archive and holds it until it is killed,
// as a packer in the middle of its job.
class LockHolder {
 public:
  explicit LockHolder(const std::string& archive)
      : FReady(archive + ".held"), FProcess("PublishLockHolder.*", kHoldVariable, archive) {
    for (int i = 0; i < 600 && !FileExists(FReady); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  bool Holding() const { return FileExists(FReady); }
  uint32_t Pid() const { return FProcess.Pid(); }
  void Kill() { FProcess.Kill(); }

 private:
  std::string FReady;  // made by the holder once it holds the lock
  TestProcess FProcess;
};

class PublishLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source = dir / "src";
    MakeDirs(source);
    WriteFile(source + "/big.bin", RandomBytes(250000, 21));
    WriteFile(source + "/small.txt", "small");
    archive = dir / "out/patch.z";
    MakeDirs(dir / "out");
  }
  int32_t Pack(int32_t volumeSize = 0) {
    zip.ClearErrors();
    zip.OnMessage = [this](TObject*, int code, const std::string&, const WideString& name) {
      messages.push_back(std::to_string(code) + " " + U8(name));
    };
    zip.SetVolumeSize(volumeSize);
    return PackFolder(zip, source, archive);
  }
  TempDir dir;
  std::string source, archive;
  TSevenZip zip{nullptr};
  std::vector<std::string> messages;
};

}  // namespace

// Not a case of its own: what LockHolder runs in the copy it starts.
TEST(PublishLockHolder, HoldsTheLockUntilKilled) {
  const char* archive = std::getenv(kHoldVariable);
  if (archive == nullptr) GTEST_SKIP() << "run by PublishLockTest in a process of its own";
  TPublishLock lock;
  ASSERT_EQ(lock.Take(W(archive)), 0);
  WriteFile(std::string(archive) + ".held", "");
  std::this_thread::sleep_for(std::chrono::seconds(120));
}

TEST_F(PublishLockTest, ASecondPackerOfTheNameFailsAtOnceNamingTheProcessAndChangesNothing) {
  ASSERT_EQ(Pack(), 0);
  const std::string live = ReadFile(archive);
  LockHolder other(archive);
  ASSERT_TRUE(other.Holding());
  const std::string before = FolderNames(dir / "out");
  WriteFile(source + "/small.txt", "changed");
  EXPECT_EQ(Pack(), -1);
  EXPECT_EQ(zip.ErrCode, kErrArchiveBusy);
  EXPECT_EQ(zip.BusyHolder, other.Pid()) << "the other packer's process is named";
  EXPECT_EQ(messages.back(), std::to_string(kErrArchiveBusy) + " " + archive);
  EXPECT_EQ(FolderNames(dir / "out"), before) << "nothing made, removed or repaired";
  EXPECT_TRUE(ReadFile(archive) == live);
  // A volume set of the name, and its first volume's name, are the same archive's.
  EXPECT_EQ(Pack(100000), -1);
  EXPECT_EQ(zip.ErrCode, kErrArchiveBusy);
  TPublishLock byVolume;
  EXPECT_EQ(byVolume.Take(W(archive + ".001")), EAGAIN);
  EXPECT_EQ(byVolume.Holder(), other.Pid());
}

TEST_F(PublishLockTest, AKilledPackersLockGoesWithItAndItsFileWithTheNextPack) {
  {
    LockHolder other(archive);
    ASSERT_TRUE(other.Holding());
    other.Kill();
  }
  ASSERT_EQ(Pack(), 0) << (messages.empty() ? "" : messages.back());
  EXPECT_EQ(FolderNames(dir / "out"), "patch.z\npatch.z.held\n") << "no lock file is left";
}

TEST_F(PublishLockTest, OneHolderAtATimeAlsoWithinAProcess) {
  TPublishLock first, second;
  ASSERT_EQ(first.Take(W(archive)), 0);
  EXPECT_TRUE(first.Covers(W(archive)));
  EXPECT_TRUE(first.Covers(W(archive + ".001")));
  EXPECT_FALSE(first.Covers(W(archive + "x")));
  EXPECT_EQ(second.Take(W(archive)), EAGAIN);
  EXPECT_EQ(second.Holder(), platform::CurrentProcessId());
  EXPECT_FALSE(second.Covers(W(archive)));
  first.Release();
  EXPECT_EQ(FolderNames(dir / "out"), "") << "the lock's file goes when it is let go";
  EXPECT_EQ(second.Take(W(archive)), 0);
}

// A repair acts only on a record whose packer is gone: without the lock it does nothing, and a
// pack whose name another packer holds leaves that packer's record and files as they are.
TEST_F(PublishLockTest, ARepairNeverActsOnTheRecordOfAPackerStillRunning) {
  ASSERT_EQ(Pack(100000), 0);
  // The other packer's publish, as its record stands in the middle of its renames.
  const std::string record = dir / "out/.publish-patch.z";
  WriteFile(record, "patchpacker publish 2\nnew 7061746368 1 1 1 1\n");
#ifndef _WIN32
  ASSERT_EQ(::chmod(record.c_str(), 0600), 0);
#endif
  LockHolder other(archive);
  ASSERT_TRUE(other.Holding());
  const std::string before = FolderNames(dir / "out");
  TPublishLock notHeld;
  WideString inTheWay;
  EXPECT_EQ(RepairInterruptedPublish(W(archive), notHeld, &inTheWay), EINVAL);
  EXPECT_EQ(Pack(100000), -1);
  EXPECT_EQ(zip.ErrCode, kErrArchiveBusy);
  EXPECT_EQ(FolderNames(dir / "out"), before);
  EXPECT_TRUE(FileExists(record));
}

// Two jobs racing for the temporary (the other one took no lock of the name: a packer of an
// earlier version) no longer end in "File not found": the loser says another packer is making
// the archive, and which process, where the system can tell.
TEST_F(PublishLockTest, ATemporaryARunningJobWritesIsNamedAsAnotherPackersWork) {
  platform::UniqueFd running;
  ASSERT_EQ(platform::CreateTemporary(W(dir / "out/.partial-patch.z"), running), 0);
  EXPECT_EQ(Pack(), -1);
  EXPECT_EQ(zip.ErrCode, kErrArchiveBusy);
  EXPECT_EQ(zip.LastError, 0u);
  EXPECT_EQ(messages.back(), std::to_string(kErrArchiveBusy) + " " + archive);
#ifndef _WIN32
  EXPECT_EQ(zip.BusyHolder, platform::CurrentProcessId());
#endif
  EXPECT_EQ(FolderNames(dir / "out"), ".partial-patch.z\n") << "the other job's file is left to it";
}
