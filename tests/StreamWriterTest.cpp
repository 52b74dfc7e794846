/*
 * Drives TMyStreamWriter directly: a single output file, or numbered volumes split at a fixed
 * size. It covers seeking by origin, append mode behind an existing module, volume dates, and how
 * a failed volume, a full disk or an unopenable first file is reported. Errors come back through
 * lastError, whose address is given to Create; failing writes return S_FALSE.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "DateTime.h"
#include "Exceptions.h"
#include "StreamWriter.h"
#include "TestSupport.h"

namespace {

class StreamWriter : public ::testing::Test {
 protected:
  // Every writer gets attributes 0x20 and the current local time. A volSize of 0 means a single
  // file.
  ComPtr<TMyStreamWriter> Make(const std::string& name, int32_t volSize, bool append = false) {
    return ComPtr<TMyStreamWriter>(
        TMyStreamWriter::Create(&lastError, W(dir / name), NowLocal(), 0x20, volSize, append));
  }
  static HRESULT Put(TMyStreamWriter& w, const std::string& bytes, uint32_t* written = nullptr) {
    return w.Write(bytes.data(), uint32_t(bytes.size()), written);
  }
  TempDir dir;
  uint32_t lastError = 0;
};

TEST_F(StreamWriter, OneFileTruncatesAnExistingArchive) {
  WriteFile(dir / "a.z", std::string(500, 'x'));
  auto w = Make("a.z", 0);
  EXPECT_EQ(FileSize(dir / "a.z"), 0);
  uint32_t written = 0;
  EXPECT_EQ(Put(*w, "hello", &written), S_OK);
  EXPECT_EQ(written, 5u);
  ASSERT_EQ(w->Volumes().size(), 1u);
  w.Reset();
  EXPECT_EQ(ReadFile(dir / "a.z"), "hello");
}

TEST_F(StreamWriter, VolumesSplitAtTheVolumeSizeWithNumberedNames) {
  struct Case {
    int64_t seekTo;
    size_t bytes;
    std::vector<int64_t> sizes;
  };
  // With volumes of 100 bytes, 250 bytes fill two volumes and leave 50 in a third. Writing 10
  // bytes at 350 lands in volume 4 (bytes 300 to 399), 50 bytes into it, so that volume ends at
  // size 60 and the three before it exist but are empty.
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
    w.Reset();
    for (size_t k = 0; k < c.sizes.size(); ++k) {
      std::string name = d / ("b.z.00" + std::to_string(k + 1));
      EXPECT_EQ(FileSize(name), c.sizes[k]) << name << " after " << c.bytes << " bytes at " << c.seekTo;
    }
    // The volume after the last expected one must not exist.
    EXPECT_FALSE(FileExists(d / ("b.z.00" + std::to_string(c.sizes.size() + 1))));
  }
}

TEST_F(StreamWriter, SeekFromTheEndCountsFromTheFurthestPositionAndSetSizeIsRefused) {
  auto w = Make("c.z", 0);
  Put(*w, std::string(1000, 'z'));
  uint64_t position = 0;
  // Origins 0, 1 and 2 count from the start, from the current position and from the end. The end
  // is the furthest byte written, 1000 here, so -10 from the end gives 990.
  w->Seek(0, 0, &position);
  EXPECT_EQ(position, 0u);
  w->Seek(-10, 2, &position);
  EXPECT_EQ(position, 990u);
  w->Seek(5, 1, &position);
  EXPECT_EQ(position, 995u);
  EXPECT_EQ(w->SetSize(10), S_FALSE);
}

TEST_F(StreamWriter, AppendModeWritesBehindTheModuleAndLaterVolumesAreNumbered) {
  WriteFile(dir / "setup.exe", std::string(90, 'M'));
  auto w = Make("setup.exe", 100, true);
  uint64_t position = 0;
  // In append mode, both the current position and the end start after the 90 bytes already in the
  // file.
  w->Seek(0, 1, &position);
  EXPECT_EQ(position, 90u);
  w->Seek(0, 2, &position);
  EXPECT_EQ(position, 90u);
  Put(*w, std::string(150, 'a'));
  w.Reset();
  // The first volume keeps the module's name and takes only 10 bytes to reach 100. The remaining
  // 140 go to .002 (100 bytes) and .003 (40 bytes).
  EXPECT_EQ(ReadFile(dir / "setup.exe"), std::string(90, 'M') + std::string(10, 'a'));
  EXPECT_EQ(FileSize(dir / "setup.exe.002"), 100);
  EXPECT_EQ(FileSize(dir / "setup.exe.003"), 40);
}

TEST_F(StreamWriter, EveryVolumeIsDatedWithTheCreationMomentToAnEvenSecond) {
  // The value is a day count plus a fraction. The extra 13 seconds make the moment odd, so the
  // even-second rounding becomes visible.
  TDateTime when = 46000.5 + 13.0 / 86400;  // an odd second
  ComPtr<TMyStreamWriter> w(TMyStreamWriter::Create(&lastError, W(dir / "d.z"), when, 0x20, 10, false));
  Put(*w, std::string(25, 'd'));
  w.Reset();
  struct stat first, third;
  ::stat((dir / "d.z.001").c_str(), &first);
  ::stat((dir / "d.z.003").c_str(), &third);
  // Every volume carries the same mtime, DosTimeToUnix(when), which is even.
  EXPECT_EQ(first.st_mtime, DosTimeToUnix(when));
  EXPECT_EQ(first.st_mtime % 2, 0);
  EXPECT_EQ(third.st_mtime, first.st_mtime);
}

TEST_F(StreamWriter, VolumeThatCannotBeMadeMidWriteFailsAndIsReported) {
  auto w = Make("e.z", 10);
  // A folder sits where volume 2 must go, so the writer cannot create that volume.
  MakeDirs(dir / "e.z.002");  // a folder where volume 2 must go
  uint32_t written = 99;
  EXPECT_EQ(Put(*w, std::string(25, 'e'), &written), S_FALSE);
  // Even though the first 10 bytes fit in volume 1, the failed write reports 0 bytes written.
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(w->AbortPending());
  w.Reset();
  // The error reaches lastError only once the writer is released.
  EXPECT_NE(lastError, 0u);
}

TEST_F(StreamWriter, FullDiskFailsTheWriteAndLaterWritesStayFailed) {
  auto w = Make("f.z", 0);
  HRESULT big;
  {
    FileSizeLimit limit(4096);
    big = Put(*w, std::string(10000, 'f'));
  }
  EXPECT_EQ(big, S_FALSE);
  // The limit is already lifted here, yet a small write still fails: once the writer has failed,
  // it stays failed.
  EXPECT_EQ(Put(*w, "small"), S_FALSE);
  w.Reset();
  EXPECT_EQ(lastError, uint32_t(EFBIG));
}

TEST_F(StreamWriter, UnopenableFirstVolumeRaisesTheAbortWithTheOsError) {
  // A first volume that cannot be opened makes Create itself throw EAbort, with errno stored in
  // lastError.
  EXPECT_THROW(Make("missing/g.z", 0), EAbort);
  EXPECT_EQ(lastError, uint32_t(ENOENT));
}

}  // namespace
