/*
 * Drives the packing job end to end through the fixture's fake window and library object, and
 * checks the progress display and the scaled bar on their own. Each job test fills the window's
 * source and archive texts, calls Click, and reads what the window recorded: warnings, listing
 * rows, bars, caption and label. To act in the middle of a job, a test either wraps the library's
 * OnPreProgress handler, keeping the bound one and calling it after its own step, or sets the
 * window's OnPump, which runs inside each pump the job makes, as queued input would. While a job
 * runs, Click cancels it instead of starting another.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "JobFixture.h"
#include "PackingJob.h"
#include "ScaledBar.h"
#include "TestSupport.h"
#include "WidePath.h"

namespace {

class PackingJob : public JobFixture {
 protected:
  // The window at rest after any job, failed or not: the pack caption back, the current-file label
  // emptied, both bars at zero and the job no longer running.
  void ExpectIdle() {
    EXPECT_EQ(window.Caption, kPackCaption);
    EXPECT_EQ(window.Label, "");
    EXPECT_EQ(window.Position[0], 0);
    EXPECT_EQ(window.Position[1], 0);
    EXPECT_FALSE(job.Running());
  }
};

TEST_F(PackingJob, EmptyInputsShowTheWarningAndWriteNothing) {
  struct Case {
    std::string source, archive;
  };
  // Each case leaves one or both texts empty, and each click must give exactly one warning and
  // leave the caption and the label alone; the label keeping the fake window's initial "previous"
  // shows no job started.
  for (const Case& c : {Case{"", dir / "a.z"}, Case{source, ""}, Case{"", ""}}) {
    window.Warnings.clear();
    window.Source = Q(c.source);
    window.Archive = Q(c.archive);
    job.Click();
    EXPECT_EQ(window.Warnings, std::vector<QString>{"警告|源文件路径或打包文件名不能为空!"});
    EXPECT_EQ(window.Caption, kPackCaption);
    EXPECT_EQ(window.Label, "previous");
  }
  // Checked once after all cases: the only case naming a.z has an empty source, so no case may
  // have written it.
  EXPECT_FALSE(FileExists(dir / "a.z"));
}

TEST_F(PackingJob, CompletedJobListsTheArchiveWithoutPlainFoldersAndReturnsToIdle) {
  window.Source = Q(source);
  window.Archive = Q(dir / "patch.z");
  job.Click();
  ExpectIdle();
  EXPECT_TRUE(window.Warnings.empty());
  ASSERT_EQ(window.Rows.size(), 7u);  // the files; the four folders carry the plain folder attribute
  for (const QStringList& row : window.Rows) {
    EXPECT_EQ(row.size(), 5);
    // The fourth column is the CRC, always eight hex digits.
    EXPECT_EQ(row[3].size(), 8) << row[0].toStdString();
  }
  EXPECT_GT(window.Pumps, 0);
  EXPECT_GT(window.Maximum[0], 0);
  // The archive must pass 7zz's own integrity test, so it is checked by a tool other than the
  // component.
  EXPECT_EQ(RunCommand("7zz t " + ShellQuote(dir / "patch.z") + " >/dev/null 2>&1"), 0);
}

TEST_F(PackingJob, AJobDisablesTheInputsShowsItsVerificationAndIgnoresAClickThatLandsAsItEnds) {
  window.Source = Q(source);
  window.Archive = Q(dir / "patch.z");
  std::vector<bool> inputsDuringJob;
  std::vector<QString> labels;
  int adds = 0;
  // Keeps the handler the fixture bound, so the wrapper only counts adds and then lets the display
  // do its work.
  auto bound = zip.OnPreProgress;
  zip.OnPreProgress = [&](TObject* s, int64_t max) {
    ++adds;
    bound(s, max);
  };
  // Snapshots the inputs' state and the label at each pump; every pump happens inside the job, so
  // no snapshot may find the inputs enabled.
  window.OnPump = [&](int) {
    inputsDuringJob.push_back(window.InputsEnabled);
    labels.push_back(window.Label);
  };
  job.Click();
  ASSERT_FALSE(inputsDuringJob.empty());
  EXPECT_EQ(std::count(inputsDuringJob.begin(), inputsDuringJob.end(), true), 0);
  EXPECT_TRUE(window.InputsEnabled);
  // The label must show the prefixed verification pass, and at least once the nested file's full
  // path with forward slashes.
  EXPECT_TRUE(
      std::any_of(labels.begin(), labels.end(), [](const QString& l) { return l.startsWith("校验: "); }));
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const QString& l) {
    return l == Q(source + "/sub/deeper/data.bin");
  })) << "the current file is shown with / between folders";

  // A Cancel click still queued when the job has done its work (the archive is listed): the
  // last pump takes it, and no second job starts.
  window.Rows.clear();
  bool clicked = false;
  // Clicks once, at the first pump after listing rows exist, that is once the work is done; that
  // click must neither cancel nor start another job.
  window.OnPump = [&](int) {
    if (window.Rows.empty() || clicked) return;
    clicked = true;
    job.Click();
  };
  job.Click();
  ExpectIdle();
  EXPECT_TRUE(clicked);
  // Two adds in all, one for each Click at the top level of the test, so the late click started
  // none and did not set the cancel flag.
  EXPECT_EQ(adds, 2);
  EXPECT_FALSE(zip.CancelRequested);
  EXPECT_TRUE(window.Warnings.empty());
  EXPECT_EQ(window.Rows.size(), 7u);
}

TEST_F(PackingJob, AnEntryThatCannotBePackedIsNamedInTheWarningAndTheLivePatchStays) {
  WriteFile(dir / "patch.z", "the live patch");
  // A FIFO in the source is no regular file, so the job fails on it; the archive path already
  // holds a file, which must survive byte for byte.
  ASSERT_EQ(::mkfifo((source + "/sub/pipe").c_str(), 0644), 0);
  window.Source = Q(source);
  window.Archive = Q(dir / "patch.z");
  job.Click();
  ExpectIdle();
  // The library's reason first, then the entry's full path on its own line.
  EXPECT_EQ(window.Warnings, std::vector<QString>{Q("警告|Not a regular file\n" + source + "/sub/pipe")});
  EXPECT_EQ(ReadFile(dir / "patch.z"), "the live patch");
}

// The typed archive name is used verbatim: no .z is appended, unlike the save dialog, which forces
// it.
TEST_F(PackingJob, NameTypedWithoutTheArchiveExtensionIsUsedAsItIs) {
  window.Source = Q(source);
  window.Archive = Q(dir / "patch.7z");
  job.Click();
  EXPECT_TRUE(FileExists(dir / "patch.7z"));
  EXPECT_FALSE(FileExists(dir / "patch.7z.z"));
}

TEST_F(PackingJob, FolderTextEndingInASeparatorGivesTwoSeparatorsBeforeTheMask) {
  WideString pattern, root;
  auto bound = zip.OnPreProgress;
  // Captures, as the add starts, the first mask the job put in the file list and the root folder
  // it set.
  zip.OnPreProgress = [&](TObject* s, int64_t max) {
    pattern = zip.FileList.FStrings.at(0);
    root = zip.AddRootDir;
    bound(s, max);
  };
  window.Source = Q(source + "/");
  window.Archive = Q(dir / "patch.z");
  job.Click();
  // The mask is the folder text as typed plus a backslash and the wildcard, so a folder typed as
  // /s/ gives /s/\*.*; the root keeps the trailing slash and is upper-cased.
  EXPECT_EQ(U8(pattern), source + "/\\*.*");
  EXPECT_EQ(root, UpperCaseWide(W(source + "/")));
  // The listing still has the seven rows the plain folder text gives.
  EXPECT_EQ(window.Rows.size(), 7u);
  ExpectIdle();
}

TEST_F(PackingJob, CancelDuringAddSkipsTheListingAndPublishesNothing) {
  WriteFile(dir / "patch.z", "the live patch");
  window.Source = Q(source);
  window.Archive = Q(dir / "patch.z");
  // A row from an earlier job; a cancelled job must leave the listing empty.
  window.Rows.push_back({"an old row"});
  int adds = 0;
  auto bound = zip.OnPreProgress;
  zip.OnPreProgress = [&](TObject* s, int64_t max) {
    ++adds;
    bound(s, max);
  };
  // At the second pump the job is running: the first click cancels it, and the second, arriving
  // before the cancel takes effect, must not start a new job.
  window.OnPump = [&](int pump) {
    if (pump != 2) return;
    job.Click();  // Cancel
    job.Click();  // a second click before the cancel takes effect: no second job
  };
  job.Click();
  ExpectIdle();
  // One add only, so the second click started nothing.
  EXPECT_EQ(adds, 1);
  EXPECT_TRUE(window.Rows.empty());
  EXPECT_TRUE(window.Warnings.empty()) << "a cancel is no failure";
  EXPECT_EQ(zip.ErrCode, 6);
  EXPECT_EQ(ReadFile(dir / "patch.z"), "the live patch");
  // Only the entries patch and patch.z remain: the cancel leaves no partial archive beside the
  // live patch.
  EXPECT_EQ(FolderNames(dir.Path()), "patch\npatch.z\n");
}

TEST_F(PackingJob, ArchiveThatCannotBeCreatedIsToldAndTheWindowReturnsToIdle) {
  window.Source = Q(source);
  window.Archive = Q(dir / "missing-folder/patch.z");
  job.Click();
  ExpectIdle();
  ASSERT_EQ(window.Warnings.size(), 1u);
  // The warning carries the path that could not be created and the system's reason, each on its
  // own line.
  EXPECT_EQ(window.Warnings[0].toStdString(),
            "警告|Could not create file\n" + dir / "missing-folder/patch.z" + "\nNo such file or directory");
  // The next job works.
  window.Archive = Q(dir / "patch.z");
  // A failed creation leaves nothing stuck: the next job succeeds and adds no warning.
  job.Click();
  EXPECT_EQ(window.Warnings.size(), 1u);
  EXPECT_EQ(window.Rows.size(), 7u);
}

TEST_F(PackingJob, NothingToPackIsToldAndTheEmptyArchiveRemoved) {
  MakeDirs(dir / "empty");
  window.Source = Q(dir / "empty");
  window.Archive = Q(dir / "patch.z");
  // A sentinel: an empty source must not touch the overall bar's maximum.
  window.Maximum[0] = 555;
  job.Click();
  ExpectIdle();
  EXPECT_EQ(window.Maximum[0], 555) << "nothing to pack leaves the overall maximum";
  ASSERT_EQ(window.Warnings.size(), 1u);
  EXPECT_EQ(window.Warnings[0].toStdString(), "警告|No files to add\n" + dir / "empty");
  // No empty archive is left behind.
  EXPECT_FALSE(FileExists(dir / "patch.z"));
}

TEST_F(PackingJob, LibraryFailureNamesTheFileAndTheSystemsReason) {
  window.Source = Q(source);
  window.Archive = Q(dir / "patch.z");
  std::string victim = source + "/sub/config.ini";
  auto bound = zip.OnPreProgress;
  // Deletes a listed file once the add has begun, so the library fails when it reaches that file.
  zip.OnPreProgress = [&](TObject* s, int64_t max) {
    ::unlink(victim.c_str());
    bound(s, max);
  };
  job.Click();
  ExpectIdle();
  ASSERT_EQ(window.Warnings.size(), 1u);
  std::string text = window.Warnings[0].toStdString();
  // The warning holds the library's code in hex, the current file on its own line and the system's
  // reason; no archive and no listing remain.
  EXPECT_NE(text.find("7-Zip 0x"), std::string::npos) << text;
  EXPECT_NE(text.find("\n当前文件: " + victim + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
  EXPECT_FALSE(FileExists(dir / "patch.z"));
  EXPECT_TRUE(window.Rows.empty());
}

TEST(ProgressDisplay, ListingRowsShowSizesCrcAndDateAndSkipPlainFolders) {
  TFakeWindow window;
  TProgressDisplay display(window);
  // Attribute 16 alone marks a plain folder and gets no row; 48 carries another bit as well and is
  // listed, with zero sizes and CRC.
  display.SevenZip1Listfile(nullptr, u"sub", 0, 0, 0, 16, 0, u"None", 45000.0);
  display.SevenZip1Listfile(nullptr, u"sub2", 1, 0, 0, 48, 0, u"None", 45000.0);
  display.SevenZip1Listfile(nullptr, u"a.txt", 2, 1234, 56, 32, 0xABCDEF, u"LZMA:16", 45000.5);
  // The largest 32-bit CRC prints as eight F's, so the value is shown unsigned.
  display.SevenZip1Listfile(nullptr, u"ones", 3, 1, 1, 32, 4294967295ll, u"LZMA:16", 45000.5);
  ASSERT_EQ(window.Rows.size(), 3u);
  // Columns: name, the fifth argument, the fourth argument, the CRC in upper-case hex, and the
  // date through the fake window's six-decimal text.
  EXPECT_EQ(window.Rows[0], (QStringList{"sub2", "0", "0", "00000000", "45000.000000"}));
  EXPECT_EQ(window.Rows[1], (QStringList{"a.txt", "56", "1234", "00ABCDEF", "45000.500000"}));
  EXPECT_EQ(window.Rows[2][3], "FFFFFFFF");
}

TEST(ProgressDisplay, ReportsAreShownWithTheFileBarRangeAndPumpAtMostOncePerInterval) {
  TFakeWindow window;
  TProgressDisplay display(window);
  // A total of zero leaves the 100 the fake window starts with; a total past 32 bits is passed on
  // whole.
  display.SevenZip1PreProgress(nullptr, 0);
  EXPECT_EQ(window.Maximum[0], 100);
  display.SevenZip1PreProgress(nullptr, 5000000000ll);
  EXPECT_EQ(window.Maximum[0], 5000000000ll);
  display.SevenZip1Addfile(nullptr, u"/p/a.txt", 300);
  EXPECT_EQ(window.Pumps, 0) << "a file's start is shown with its first report";
  // The first report shows the name, sets the file bar's maximum from the size Addfile gave, and
  // pumps.
  display.SevenZip1Progress(nullptr, u"/p/a.txt", 4000000000ll, 200);
  EXPECT_EQ(window.Label, "/p/a.txt");
  EXPECT_EQ(window.Maximum[1], 300);
  EXPECT_EQ(window.Position[0], 4000000000ll);
  EXPECT_EQ(window.Position[1], 200);
  EXPECT_EQ(window.Pumps, 1);

  // Within the interval, later reports are held back; the next one after it shows the latest.
  display.Interval = std::chrono::milliseconds(200);
  // Within the 200 ms interval these reports are held: no pump, and the label stays.
  display.SevenZip1Addfile(nullptr, u"/p/b.txt", 50);
  display.SevenZip1Progress(nullptr, u"/p/b.txt", 4000000100ll, 10);
  EXPECT_EQ(window.Pumps, 1);
  EXPECT_EQ(window.Label, "/p/a.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(210));
  // After the interval a verification report shows, prefixed, with backslashes turned into
  // slashes; the file bar keeps the last added file's maximum.
  display.SevenZip1TestProgress(nullptr, u"sub\\b.txt", 70, 5000000000ll);
  EXPECT_EQ(window.Pumps, 2);
  EXPECT_EQ(window.Label, "校验: sub/b.txt");
  EXPECT_EQ(window.Position[0], 70);
  EXPECT_EQ(window.Maximum[1], 50);

  bool overwrite = false;
  // The overwrite query is answered yes.
  display.SevenZip1ExtractOverwrite(nullptr, u"x", overwrite);
  EXPECT_TRUE(overwrite);
}

TEST(ScaledBar, LargeCountsAreScaledIntoTheSigned32BitRange) {
  struct Case {
    int64_t maximum, position;
    int32_t barMaximum, barPosition;
  };
  // Maxima past 2147483647 are divided by the smallest power of two that fits, and positions by
  // the same: 2^31 becomes 2^30, so 2^30 becomes 2^29; 5·2^30 needs 4, giving 1342177280.
  // Positions are clamped to 0..maximum, and a negative maximum gives 0.
  const Case cases[] = {
      {100, 50, 100, 50},
      {2147483647, 2147483647, 2147483647, 2147483647},
      {2147483648ll, 1073741824, 1073741824, 536870912},
      {5ll << 30, 5ll << 29, 1342177280, 671088640},
      {100, 500, 100, 100},  // clamped
      {100, -5, 100, 0},
      {-1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TScaledBar bar;
    EXPECT_EQ(bar.SetMaximum(c.maximum), c.barMaximum) << c.maximum;
    EXPECT_EQ(bar.Position(c.position), c.barPosition) << c.maximum << " " << c.position;
  }
}

}  // namespace
