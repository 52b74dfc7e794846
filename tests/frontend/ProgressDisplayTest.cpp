// What a job shows while it runs: the listing's rows, the current file, the bars and their texts,
// packing and verifying counted as one, and counts beyond 32 bits scaled into a bar.
#include <gtest/gtest.h>

#include <thread>

#include "FakeWindow.h"
#include "JobProgress.h"
#include "PackingJob.h"
#include "ProgressBars.h"
#include "ScaledBar.h"

namespace {

TEST(OutcomeTexts, ElapsedTimeAndTheOverallBarsPercentageWithTimeLeft) {
  using std::chrono::milliseconds;
  struct Elapsed {
    int64_t ms;
    const char* text;
  };
  for (const Elapsed& c :
       {Elapsed{0, "0.0 秒"}, Elapsed{2449, "2.4 秒"}, Elapsed{59949, "59.9 秒"}, Elapsed{60000, "1 分 0 秒"},
        Elapsed{185500, "3 分 5 秒"}, Elapsed{3725000, "1 小时 2 分"}})
    EXPECT_EQ(ElapsedText(milliseconds(c.ms)), c.text) << c.ms;
  struct Bar {
    int64_t done, total, ms;
    const char* text;
  };
  const Bar bars[] = {
      {0, 100, 5000, "0%"},                               // nothing done: no time to tell
      {37, 100, 900, "37%"},                              // within the first second: not yet told
      {25, 100, 10000, "25%  剩余 0:30"},                 //
      {1, 3, 65000, "33%  剩余 2:10"},                    //
      {100, 100, 4000, "100%  剩余 0:00"},                //
      {150, 100, 4000, "100%  剩余 0:00"},                // clamped
      {5ll << 31, 5ll << 32, 600000, "50%  剩余 10:00"},  // beyond 32 bits
  };
  for (const Bar& b : bars)
    EXPECT_EQ(OverallBarFormat(b.done, b.total, milliseconds(b.ms)), b.text) << b.done;
}

// A folder is no row whatever else its attributes carry: read-only, archive, or the Unix mode an
// archive made on Linux keeps in the high word.
TEST(ProgressDisplay, ListingRowsShowSizesCrcAndDateAndSkipEveryFolder) {
  TFakeWindow window;
  TProgressDisplay display(window);
  int index = 0;
  for (const int64_t folder : {0x10ll, 0x11ll, 0x30ll, 0x41ED8010ll})
    display.SevenZip1Listfile(nullptr, u"sub", index++, 0, 0, folder, 0, u"None", 45000.0);
  display.SevenZip1Listfile(nullptr, u"a.txt", index++, 1234, 56, 32, 0xABCDEF, u"LZMA:16", 45000.5);
  display.SevenZip1Listfile(nullptr, u"ro.txt", index++, 0, 0, 0x21, 0, u"None", 45000.0);
  display.SevenZip1Listfile(nullptr, u"ones", index++, 1, 1, 0x81A48020ll, 4294967295ll, u"LZMA:16", 45000.5);
  ASSERT_EQ(window.Rows.size(), 3u);
  EXPECT_EQ(display.ListedFiles, 3);
  EXPECT_EQ(window.Rows[0], (std::vector<std::string>{"a.txt", "56", "1234", "00ABCDEF", "45000.500000"}));
  EXPECT_EQ(window.Rows[1][0], "ro.txt");
  EXPECT_EQ(window.Rows[2][3], "FFFFFFFF");
}

TEST(ProgressDisplay, ReportsAreShownWithTheFileBarRangeAndPumpAtMostOncePerInterval) {
  TFakeWindow window;
  TProgressDisplay display(window);
  display.SevenZip1PreProgress(nullptr, 0);
  EXPECT_EQ(window.Maximum[0], 100);
  display.SevenZip1PreProgress(nullptr, 5000000000ll);
  EXPECT_EQ(window.Maximum[0], 5250000001ll) << "the bytes to pack and a twentieth for verifying them";
  display.SevenZip1Addfile(nullptr, u"/p/a.txt", 300);
  EXPECT_EQ(window.Pumps, 0) << "a file's start is shown with its first report";
  display.SevenZip1Progress(nullptr, u"/p/a.txt", 4000000000ll, 200);
  EXPECT_EQ(window.Label, Shown("/p/a.txt"));
  EXPECT_EQ(window.Maximum[1], 300);
  EXPECT_EQ(window.Position[0], 4000000000ll);
  EXPECT_EQ(window.Position[1], 200);
  EXPECT_EQ(window.Pumps, 1);

  // Within the interval, later reports are held back; the next one after it shows the latest.
  display.Interval = std::chrono::milliseconds(200);
  display.SevenZip1Addfile(nullptr, u"/p/b.txt", 50);
  display.SevenZip1Progress(nullptr, u"/p/b.txt", 4000000100ll, 10);
  EXPECT_EQ(window.Pumps, 1);
  EXPECT_EQ(window.Label, Shown("/p/a.txt"));
  std::this_thread::sleep_for(std::chrono::milliseconds(210));
  display.SevenZip1TestProgress(nullptr, u"sub\\b.txt", 70, 5000000000ll);
  EXPECT_EQ(window.Pumps, 2);
  EXPECT_EQ(window.Label, "校验: " + Shown("sub/b.txt"));
  EXPECT_EQ(window.Position[0], 5000000003ll) << "verifying goes on from where packing ends";
  EXPECT_EQ(window.Maximum[0], 5250000001ll);
  EXPECT_EQ(window.Maximum[1], 50);

  bool overwrite = false;
  display.SevenZip1ExtractOverwrite(nullptr, u"x", overwrite);
  EXPECT_TRUE(overwrite);
}

// Packing and verifying as one count: reports of either stage never move it back, verifying
// begins where packing ends whatever packing last reported, and the job ends at the total.
TEST(JobProgress, VerifyingIsAStageOfTheSameCountThatNeverGoesBack) {
  struct Report {
    bool verifying;
    int64_t done, total;  // total: verification's own
    int64_t expected;     // the count after it
  };
  const Report reports[] = {
      {false, 0, 0, 0},         {false, 1000, 0, 1000},   {false, 400, 0, 1000},  // a late report
      {false, 1900, 0, 1900},   {true, 0, 4000, 2000},    {true, 2000, 4000, 2050},
      {true, 1000, 4000, 2050}, {true, 4000, 4000, 2101}, {true, 9000, 4000, 2101},  // clamped
  };
  TJobProgress job;
  job.Start(2000);
  EXPECT_EQ(job.Total(), 2101);
  for (const Report& r : reports) {
    if (r.verifying)
      job.Verified(r.done, r.total);
    else
      job.Packed(r.done);
    EXPECT_EQ(job.Done(), r.expected) << r.verifying << " " << r.done;
  }
  EXPECT_TRUE(job.Verifying());
  // Nothing left to verify (every item proven by the previous archive): the stage is done at once.
  job.Start(2000);
  job.Verified(0, 0);
  EXPECT_EQ(job.Done(), job.Total());
}

TEST(ScaledBar, LargeCountsAreScaledIntoTheSigned32BitRange) {
  struct Case {
    int64_t maximum, position;
    int32_t barMaximum, barPosition;
  };
  const Case cases[] = {
      {100, 50, 100, 50},
      {2147483647, 2147483647, 2147483647, 2147483647},
      {2147483648ll, 1073741824, 1073741824, 536870912},
      {5ll << 30, 5ll << 29, 1342177280, 671088640},
      {100, 500, 100, 100},  // clamped
      {100, -5, 100, 0},
      {0, 0, 1, 0},  // an empty range: an empty bar, never Qt's busy one
      {-1, 5, 1, 0},
  };
  for (const Case& c : cases) {
    TScaledBar bar;
    EXPECT_EQ(bar.SetMaximum(c.maximum), c.barMaximum) << c.maximum;
    EXPECT_EQ(bar.Position(c.position), c.barPosition) << c.maximum << " " << c.position;
  }
}

}  // namespace
