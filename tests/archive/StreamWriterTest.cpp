/*
 * Tests the archive writer, which writes into ".partial-" temporaries beside the target, splits
 * them into numbered volumes at the volume size, and moves them onto the published names only in
 * Publish. A writer released without publishing removes its temporaries and leaves the published
 * files alone. The order of calls is Write and Seek, then Finish, then Publish, then release. OS
 * errors go into the lastError word given to Create, and append mode continues a temporary that
 * already holds a module.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include "DateTime.h"
#include "Exceptions.h"
#include "StreamWriter.h"
#include "TestSupport.h"

namespace {

class StreamWriter : public ::testing::Test {
 protected:
  // Every writer made here reports into the fixture's lastError, so a test can read the OS error
  // once the writer is gone.
  ComPtr<TMyStreamWriter> Make(const std::string& name, int32_t volSize, bool append = false) {
    return ComPtr<TMyStreamWriter>(
        TMyStreamWriter::Create(&lastError, W(dir / name), NowLocal(), 0x20, volSize, append));
  }
  static HRESULT Put(TMyStreamWriter& w, const std::string& bytes, uint32_t* written = nullptr) {
    return w.Write(bytes.data(), uint32_t(bytes.size()), written);
  }
  // Completes a writer as Add does after a good update, and lets it go.
  static void Publish(ComPtr<TMyStreamWriter>& w, bool noReplace = false) {
    // Finish must come before Publish; a failing ASSERT in this void helper returns only from the
    // helper.
    ASSERT_EQ(w->Finish(), 0);
    ASSERT_EQ(w->Publish(noReplace), 0);
    w.Reset();
  }
  TempDir dir;
  uint32_t lastError = 0;
};

TEST_F(StreamWriter, AnExistingArchiveStaysWholeUntilTheNewOneIsPublished) {
  WriteFile(dir / "a.z", std::string(500, 'x'));
  auto w = Make("a.z", 0);
  uint32_t written = 0;
  EXPECT_EQ(Put(*w, "hello", &written), S_OK);
  EXPECT_EQ(written, 5u);
  ASSERT_EQ(w->Volumes().size(), 1u);
  EXPECT_EQ(ReadFile(dir / "a.z"), std::string(500, 'x'));
  // Until publishing, bytes go only to the temporary, so the 500-byte archive stays whole.
  EXPECT_EQ(ReadFile(dir / ".partial-a.z"), "hello");
  Publish(w);
  EXPECT_EQ(ReadFile(dir / "a.z"), "hello");
  EXPECT_FALSE(FileExists(dir / ".partial-a.z"));
}

TEST_F(StreamWriter, AWriterThatIsNotPublishedRemovesOnlyItsOwnFiles) {
  for (int32_t volSize : {0, 10}) {
    TempDir d;
    WriteFile(d / "a.z", "old");
    WriteFile(d / "a.z.001", "old1");
    ComPtr<TMyStreamWriter> w(
        TMyStreamWriter::Create(&lastError, W(d / "a.z"), NowLocal(), 0x20, volSize, false));
    Put(*w, std::string(25, 'n'));
    // Released unpublished, for a single file and for 25 bytes in 10-byte volumes, the writer
    // leaves exactly the two old files behind.
    w.Reset();
    EXPECT_EQ(ReadFile(d / "a.z"), "old") << volSize;
    EXPECT_EQ(ReadFile(d / "a.z.001"), "old1") << volSize;
    std::string left;
    RunCommand("ls -A " + ShellQuote(d.Path()), &left);
    EXPECT_EQ(left, "a.z\na.z.001\n") << volSize;
  }
}

TEST_F(StreamWriter, ATemporaryLeftByAKilledJobIsTakenOverAndAShorterSetReplacesALongerOne) {
  // What a killed job left: its temporary volumes, and an earlier published set of four.
  for (int k = 1; k <= 4; ++k) {
    WriteFile(dir / (".partial-s.z.00" + std::to_string(k)), "stale");
    WriteFile(dir / ("s.z.00" + std::to_string(k)), "old");
  }
  auto w = Make("s.z", 10);
  Put(*w, std::string(15, 's'));
  // Finish takes over the killed job's temporaries: 15 bytes at 10 per volume make only volumes 1
  // and 2, so the stale third temporary is removed.
  ASSERT_EQ(w->Finish(), 0);
  EXPECT_FALSE(FileExists(dir / ".partial-s.z.003"));  // would read as part of the new set
  EXPECT_EQ(ReadFile(dir / "s.z.003"), "old");         // published names untouched until publishing
  // Publishing drops the old 003 and 004, so the set ends at 002 and a reader cannot run on into
  // old volumes.
  Publish(w);
  EXPECT_EQ(ReadFile(dir / "s.z.001"), std::string(10, 's'));
  EXPECT_EQ(ReadFile(dir / "s.z.002"), std::string(5, 's'));
  for (const char* gone : {"s.z.003", "s.z.004", ".partial-s.z.001", ".partial-s.z.004"})
    EXPECT_FALSE(FileExists(dir / gone)) << gone;
}

TEST_F(StreamWriter, PublishingWithoutReplacePublishesNoVolumeWhileAnyNameIsTaken) {
  WriteFile(dir / ".partial-n.exe", "MODULE");  // the module, copied by Add
  auto w = Make("n.exe", 10, true);
  Put(*w, std::string(20, 'v'));
  ASSERT_EQ(w->Finish(), 0);
  WriteFile(dir / "n.exe.002", "a stale volume");
  // One taken name makes Publish with noReplace return EEXIST before any volume is moved;
  // releasing then removes every temporary but not the other file.
  EXPECT_EQ(w->Publish(true), EEXIST);
  w.Reset();
  EXPECT_EQ(FolderNames(dir.Path()), "n.exe.002\n") << "neither volume published, both removed";
  EXPECT_EQ(ReadFile(dir / "n.exe.002"), "a stale volume");
}

TEST_F(StreamWriter, PublishingWithoutReplaceKeepsAFileThatAppearedMeanwhile) {
  auto w = Make("n.exe", 0);
  Put(*w, "new");
  ASSERT_EQ(w->Finish(), 0);
  WriteFile(dir / "n.exe", "someone else's");
  // The target appeared between Finish and Publish, so publishing without replace fails with
  // EEXIST, records it, and keeps the other file.
  EXPECT_EQ(w->Publish(true), EEXIST);
  w.Reset();
  EXPECT_EQ(ReadFile(dir / "n.exe"), "someone else's");
  EXPECT_FALSE(FileExists(dir / ".partial-n.exe"));
  EXPECT_EQ(lastError, uint32_t(EEXIST));
}

TEST_F(StreamWriter, VolumesSplitAtTheVolumeSizeWithNumberedNames) {
  struct Case {
    int64_t seekTo;
    size_t bytes;
    std::vector<int64_t> sizes;
  };
  // Seeking to 350 lands 50 bytes into volume 4 (300 to 399), so 10 bytes leave it at 60 and
  // volumes 1 to 3 are made empty.
  const Case cases[] = {
      {0, 250, {100, 100, 50}},
      {0, 200, {100, 100}},      // a write ending at a volume's end makes no empty volume
      {350, 10, {0, 0, 0, 60}},  // a seek ahead makes the skipped volumes in order
  };
  for (const Case& c : cases) {
    TempDir d;
    ComPtr<TMyStreamWriter> w(
        TMyStreamWriter::Create(&lastError, W(d / "b.z"), NowLocal(), 0x20, 100, false));
    w->Seek(c.seekTo, 0, nullptr);
    ASSERT_EQ(Put(*w, std::string(c.bytes, 'y')), S_OK);
    Publish(w);
    for (size_t k = 0; k < c.sizes.size(); ++k) {
      std::string name = d / ("b.z.00" + std::to_string(k + 1));
      EXPECT_EQ(FileSize(name), c.sizes[k]) << name << " after " << c.bytes << " bytes at " << c.seekTo;
    }
    // No volume follows the last expected one.
    EXPECT_FALSE(FileExists(d / ("b.z.00" + std::to_string(c.sizes.size() + 1))));
  }
}

TEST_F(StreamWriter, SeekFromTheEndCountsFromTheFurthestPositionAndSetSizeIsRefused) {
  auto w = Make("c.z", 0);
  Put(*w, std::string(1000, 'z'));
  uint64_t position = 0;
  w->Seek(0, 0, &position);
  EXPECT_EQ(position, 0u);
  // Seeking back to 0 does not move the end: origin 2 counts from 1000, giving 990, and origin 1
  // then adds 5.
  w->Seek(-10, 2, &position);
  EXPECT_EQ(position, 990u);
  w->Seek(5, 1, &position);
  EXPECT_EQ(position, 995u);
  EXPECT_EQ(w->SetSize(10), S_FALSE);
}

TEST_F(StreamWriter, AppendModeWritesBehindTheModuleAndLaterVolumesAreNumbered) {
  WriteFile(dir / ".partial-setup.exe", std::string(90, 'M'));  // the module, copied by Add
  auto w = Make("setup.exe", 100, true);
  uint64_t position = 0;
  // The 90-byte module already in the temporary counts as written, so the current and end
  // positions both start at 90.
  w->Seek(0, 1, &position);
  EXPECT_EQ(position, 90u);
  w->Seek(0, 2, &position);
  EXPECT_EQ(position, 90u);
  Put(*w, std::string(150, 'a'));
  Publish(w);
  // Volume 1's 100 bytes include the module, so 150 bytes split as 10, 100 and 40.
  EXPECT_EQ(ReadFile(dir / "setup.exe"), std::string(90, 'M') + std::string(10, 'a'));
  EXPECT_EQ(FileSize(dir / "setup.exe.002"), 100);
  EXPECT_EQ(FileSize(dir / "setup.exe.003"), 40);
}

TEST_F(StreamWriter, EveryVolumeIsDatedWithTheCreationMomentToAnEvenSecond) {
  TDateTime when = 46000.5 + 13.0 / 86400;  // 2025-12-09 12:00:13 local, an odd second
  ComPtr<TMyStreamWriter> w(TMyStreamWriter::Create(&lastError, W(dir / "d.z"), when, 0x20, 10, false));
  Put(*w, std::string(25, 'd'));
  Publish(w);
  struct stat first, third;
  ::stat((dir / "d.z.001").c_str(), &first);
  ::stat((dir / "d.z.003").c_str(), &third);
  EXPECT_EQ(first.st_mtime, 1765252812);  // 12:00:12 in UTC+8
  // The third volume gets the first one's time, so every volume carries the time given to Create,
  // with the odd second rounded down.
  EXPECT_EQ(third.st_mtime, first.st_mtime);
}

TEST_F(StreamWriter, VolumeThatCannotBeMadeMidWriteFailsAndIsReported) {
  auto w = Make("e.z", 10);
  // A folder at the second temporary's name makes volume 2 fail to open in the middle of the
  // write.
  MakeDirs(dir / ".partial-e.z.002");  // a folder where volume 2 must go
  uint32_t written = 99;
  EXPECT_EQ(Put(*w, std::string(25, 'e'), &written), S_FALSE);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(w->AbortPending());
  w.Reset();
  // Checked after release, once the writer has reported the failed volume.
  EXPECT_NE(lastError, 0u);
}

// Needs a limit on file sizes, which Windows does not have.
#ifndef _WIN32
TEST_F(StreamWriter, FullDiskFailsTheWriteAndLaterWritesStayFailed) {
  auto w = Make("f.z", 0);
  HRESULT big;
  {
    // The limit holds only within this scope; 10000 bytes exceed 4096.
    FileSizeLimit limit(4096);
    big = Put(*w, std::string(10000, 'f'));
  }
  EXPECT_EQ(big, S_FALSE);
  // The failure sticks: even after the limit is lifted, a small write fails.
  EXPECT_EQ(Put(*w, "small"), S_FALSE);
  w.Reset();
  EXPECT_EQ(lastError, uint32_t(EFBIG));
}
#endif

TEST_F(StreamWriter, UnopenableFirstVolumeRaisesTheAbortWithTheOsError) {
  // With no folder to hold the first volume, Create throws EAbort and leaves ENOENT in lastError.
  EXPECT_THROW(Make("missing/g.z", 0), EAbort);
  EXPECT_EQ(lastError, uint32_t(ENOENT));
}

}  // namespace
