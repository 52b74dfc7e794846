// The window's packing job from click to idle: empty inputs, a whole job and its outcome line,
// a Cancel at a report, a previous archive reused, and the folder and archive names as typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "JobFixture.h"
#include "Messages.h"
#include "PackingJob.h"
#include "TestSupport.h"
#include "WidePath.h"

namespace {

// Each case leaves the source, the archive or both empty.
TEST_F(PackingJob, EmptyInputsShowTheWarningAndWriteNothing) {
  struct Case {
    std::string source, archive;
  };
  for (const Case& c : {Case{"", dir / "a.z"}, Case{source, ""}, Case{"", ""}}) {
    window.Warnings.clear();
    window.Source = c.source;
    window.Archive = c.archive;
    job.Click();
    // A single warning, and nothing else, must be raised for every case.
    EXPECT_EQ(window.Warnings, std::vector<std::string>{"警告|源文件路径或打包文件名不能为空!"});
    EXPECT_EQ(window.Caption, kPackCaption);
    EXPECT_EQ(window.Label, "previous");
  }
  // No case may create the archive.
  EXPECT_FALSE(FileExists(dir / "a.z"));
}

TEST_F(PackingJob, CompletedJobListsTheArchiveWithoutPlainFoldersAndReturnsToIdle) {
  window.Source = source;
  window.Archive = dir / "patch.z";
  job.Click();
  ExpectIdle();
  EXPECT_TRUE(window.Warnings.empty());
  ASSERT_EQ(window.Rows.size(), 7u);  // the files; the four folders carry the plain folder attribute
  for (const std::vector<std::string>& row : window.Rows) {
    // Each row has five columns, and the fourth is eight characters wide.
    EXPECT_EQ(row.size(), 5);
    EXPECT_EQ(row[3].size(), 8) << row[0];
  }
  EXPECT_GT(window.Pumps, 0);
  EXPECT_GT(window.Maximum[0], 0);
  // 7zz exits 0 only when its test of the archive passes.
  EXPECT_EQ(RunCommand("7zz t " + ShellQuote(dir / "patch.z") + " >/dev/null 2>&1"), 0);
}

TEST_F(PackingJob, AJobDisablesTheInputsShowsItsVerificationAndIgnoresAClickThatLandsAsItEnds) {
  window.Source = source;
  window.Archive = dir / "patch.z";
  std::vector<bool> inputsDuringJob;
  std::vector<std::string> labels;
  std::vector<int64_t> overall, maximum;  // the overall bar at each pump
  int adds = 0;
  // The handler is wrapped to count pre-progress reports, one per job; see the check of adds
  // below.
  auto bound = zip.OnPreProgress;
  zip.OnPreProgress = [&](TObject* s, int64_t max) {
    ++adds;
    bound(s, max);
  };
  window.OnPump = [&](int) {
    inputsDuringJob.push_back(window.InputsEnabled);
    labels.push_back(window.Label);
    overall.push_back(window.Position[0]);
    maximum.push_back(window.Maximum[0]);
  };
  job.Click();
  ASSERT_FALSE(inputsDuringJob.empty());
  // Verifying is a stage of the same overall progress: the bar never goes back, and reaches its end.
  EXPECT_TRUE(std::is_sorted(overall.begin(), overall.end()));
  // Every pump saw the same maximum as the last pump, so the verify stage never changed it.
  EXPECT_EQ(std::count(maximum.begin(), maximum.end(), maximum.back()), ptrdiff_t(maximum.size()));
  // The bar reaches that maximum by the end.
  EXPECT_EQ(*std::max_element(overall.begin(), overall.end()), maximum.back());
  // No pump saw the inputs enabled.
  EXPECT_EQ(std::count(inputsDuringJob.begin(), inputsDuringJob.end(), true), 0);
  EXPECT_TRUE(window.InputsEnabled);
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                          [](const std::string& l) { return StartsWith(l, "校验: "); }));
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const std::string& l) {
    // The shown path uses the system's separator, so the check goes through Shown.
    return l == Shown(source + "/sub/deeper/data.bin");
  })) << "the current file is shown with the system's separator between folders";

  // A Cancel click still queued when the job has done its work (the archive is listed): the
  // last pump takes it, and no second job starts.
  window.Rows.clear();
  // Guards against clicking more than once.
  bool clicked = false;
  window.OnPump = [&](int) {
    // Rows reappear only once the listing ran, so the click lands after the job's work is done.
    if (window.Rows.empty() || clicked) return;
    clicked = true;
    job.Click();
  };
  job.Click();
  ExpectIdle();
  EXPECT_TRUE(clicked);
  // Two pre-progress reports, one for each job, prove that the late click started no third job.
  EXPECT_EQ(adds, 2);
  // The cancel flag raised by the late click must be cleared at idle.
  EXPECT_FALSE(zip.CancelRequested);
  EXPECT_TRUE(window.Warnings.empty());
  EXPECT_EQ(window.Rows.size(), 7u);
}

TEST_F(PackingJob, TheOutcomeLineTellsHowAJobEnded) {
  window.Source = source;
  window.Archive = dir / "patch.z";
  std::string duringJob;
  int pumps = 0;
  // Collects every outcome text seen while the job runs; it must stay empty.
  window.OnPump = [&](int) { duringJob += window.Outcome, ++pumps; };
  job.Click();
  ASSERT_GT(pumps, 0);
  EXPECT_EQ(duringJob, "") << "no outcome while a job runs";
  // The finished line gives 7 files and the archive's size.
  const std::string done =
      "打包完成并已校验：7 个文件，压缩包 " + DataSizeText(FileSize(dir / "patch.z")) + "，用时 ";
  ASSERT_TRUE(StartsWith(window.Outcome, done)) << window.Outcome;
  // The time has one decimal digit, e.g. "3.4 秒。".
  EXPECT_TRUE(std::regex_match(window.Outcome.substr(done.size()), std::regex("[0-9]+\\.[0-9] 秒。")))
      << window.Outcome;

  // Cancelled with the previous archive standing, and with none.
  const std::string previous = ReadFile(dir / "patch.z");
  struct Case {
    std::string archive;
    std::string outcome;
  };
  // The first case cancels over the existing patch.z; the second over new.z, which does not exist,
  // so there is no previous archive.
  const Case cancels[] = {{dir / "patch.z", "已取消：没有发布新的压缩包，原来的压缩包保持不变。"},
                          {dir / "new.z", "已取消：没有写入压缩包。"}};
  for (const Case& c : cancels) {
    window.Archive = c.archive;
    window.Pumps = 0;
    window.OnPump = [&](int pump) {
      // A click at the second pump acts as Cancel.
      if (pump == 2) job.Click();
    };
    job.Click();
    EXPECT_EQ(zip.ErrCode, kErrUserCanceled);
    EXPECT_EQ(window.Outcome, c.outcome);
  }
  // Neither cancel changed the published archive.
  EXPECT_EQ(ReadFile(dir / "patch.z"), previous);
  EXPECT_TRUE(window.Warnings.empty());

  // A failure: its line, and the box.
  window.OnPump = nullptr;
  // A folder that does not exist fails the job while files are gathered.
  window.Source = dir / "gone";
  window.Archive = dir / "patch.z";
  job.Click();
  EXPECT_EQ(window.Outcome,
            "打包失败：源文件夹不存在，或其中没有可打包的文件。原来的压缩包（如果有）保持不变，没有发布新的压"
            "缩包。");
  EXPECT_EQ(window.Warnings.size(), 1u);
  EXPECT_EQ(ReadFile(dir / "patch.z"), previous);
}

TEST_F(PackingJob, ASettingNamingAPreviousArchiveReusesItsUnchangedFilesAndAnUnusableOneFailsTheJob) {
  window.Source = source;
  window.Archive = dir / "patch.z";
  job.Click();
  ASSERT_TRUE(window.Warnings.empty());
  WriteFile(source + "/readme.txt", "notes of the next release\n");
  // The archive just published is named as the previous one to reuse.
  window.ReuseFile = window.Archive;  // the published archive itself
  job.Click();
  EXPECT_TRUE(window.Warnings.empty());
  // Only readme.txt changed, so it alone is compressed again.
  EXPECT_TRUE(EndsWith(window.Outcome, "沿用上一个压缩包中的 5 个文件，新压缩 1 个文件。")) << window.Outcome;
  EXPECT_TRUE(BsdtarRestores(dir / "patch.z", dir / "out", source));

  const std::string previous = ReadFile(dir / "patch.z");
  // A file that does not exist cannot be read as a previous archive, so the job fails and
  // publishes nothing.
  window.ReuseFile = dir / "missing.z";
  job.Click();
  EXPECT_EQ(zip.ErrCode, kErrPreviousNotArchive);
  ASSERT_EQ(window.Warnings.size(), 1u);
  EXPECT_TRUE(StartsWith(window.Outcome, "打包失败：要沿用的上一个压缩包无法作为完整的 7z 压缩包读取"))
      << window.Outcome;
  EXPECT_EQ(ReadFile(dir / "patch.z"), previous);
}

TEST_F(PackingJob, NameTypedWithoutTheArchiveExtensionIsUsedAsItIs) {
  window.Source = source;
  // A name with another extension is used unchanged; no ".z" is added.
  window.Archive = dir / "patch.7z";
  job.Click();
  EXPECT_TRUE(FileExists(dir / "patch.7z"));
  EXPECT_FALSE(FileExists(dir / "patch.7z.z"));
}

TEST_F(PackingJob, FolderTextEndingInASeparatorGivesTwoSeparatorsBeforeTheMask) {
  WideString pattern, root;
  auto bound = zip.OnPreProgress;
  zip.OnPreProgress = [&](TObject* s, int64_t max) {
    // Captures the first file mask and the root the component was given, just before adding
    // starts.
    pattern = zip.FileList.FStrings.at(0);
    root = zip.AddRootDir;
    bound(s, max);
  };
  // The folder text ends with a separator.
  window.Source = source + "/";
  window.Archive = dir / "patch.z";
  job.Click();
  // The typed "/" stays, and the mask adds its own separator, giving two before "*.*".
  EXPECT_EQ(U8(pattern), source + "/\\*.*");
  // The root is kept upper-cased, trailing "/" included.
  EXPECT_EQ(root, UpperCaseWide(W(source + "/")));
  EXPECT_EQ(window.Rows.size(), 7u);
  ExpectIdle();
}

TEST_F(PackingJob, CancelDuringAddSkipsTheListingAndPublishesNothing) {
  WriteFile(dir / "patch.z", "the live patch");
  window.Source = source;
  window.Archive = dir / "patch.z";
  // A stale row, which must be gone after a cancelled job.
  window.Rows.push_back({"an old row"});
  int adds = 0;
  auto bound = zip.OnPreProgress;
  zip.OnPreProgress = [&](TObject* s, int64_t max) {
    ++adds;
    bound(s, max);
  };
  window.OnPump = [&](int pump) {
    if (pump != 2) return;
    job.Click();  // Cancel
    job.Click();  // a second click before the cancel takes effect: no second job
  };
  job.Click();
  ExpectIdle();
  // A single pre-progress report: the second click did not start a job.
  EXPECT_EQ(adds, 1);
  EXPECT_TRUE(window.Rows.empty());
  EXPECT_TRUE(window.Warnings.empty()) << "a cancel is no failure";
  EXPECT_EQ(zip.ErrCode, 6);
  EXPECT_EQ(ReadFile(dir / "patch.z"), "the live patch");
  // Only the source folder and the old archive remain; nothing from the cancelled job is left
  // beside them.
  EXPECT_EQ(FolderNames(dir.Path()), "patch\npatch.z\n");
}

}  // namespace
