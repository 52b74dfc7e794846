// A Cancel click at each point a job takes input: the outcome line says what is on disk.
#include <gtest/gtest.h>

#include "JobFixture.h"
#include "Messages.h"

namespace {

class CancelOutcome : public JobFixture {};

TEST_F(CancelOutcome, ACancelAtAnyReportPublishesNothingAndTheOutcomeLineSaysWhatIsOnDisk) {
  const std::string kKept = "已取消：没有发布新的压缩包，原来的压缩包保持不变。";
  const std::string kNothing = "已取消：没有写入压缩包。";
  struct Case {
    const char* archive;
    bool previous;  // a live patch stands under the name
    bool verify;
    std::string cancelled;  // the outcome line of a cancelled job
  };
  const Case cases[] = {
      {"patch.z", true, true, kKept},
      {"new.z", false, true, kNothing},
      {"patch.z", true, false, kKept},
  };
  const std::string live = "the live patch";
  window.Source = source;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + (c.verify ? ", verified" : ", not verified"));
    const std::string archive = dir / ("out/" + std::string(c.archive));
    zip.VerifyBeforePublish = c.verify;
    window.Archive = archive;
    auto prepare = [&] {
      RunCommand("rm -rf " + ShellQuote(dir / "out"));
      MakeDirs(dir / "out");
      if (c.previous) WriteFile(archive, live);
      window.Rows.clear();  // rows come back only from the listing of a finished job
      window.Pumps = 0;
    };
    // The reports of a whole job: the pumps before its archive is listed. The job pumps once more
    // when it has listed it.
    prepare();
    int reports = 0;
    window.OnPump = [&](int pump) {
      if (window.Rows.empty()) reports = pump;
    };
    job.Click();
    ASSERT_TRUE(StartsWith(window.Outcome, "打包完成")) << window.Outcome;
    ASSERT_GT(reports, 2);
    const std::string folder = FolderNames(dir / "out");

    for (int at = 1; at <= reports + 1; ++at) {
      SCOPED_TRACE("cancel at pump " + std::to_string(at) + " of " + std::to_string(reports));
      prepare();
      bool atReport = false, clicked = false;
      window.OnPump = [&](int pump) {
        if (pump != at) return;
        clicked = true;
        atReport = window.Rows.empty();
        job.Click();
      };
      job.Click();
      EXPECT_EQ(window.Caption, kPackCaption);
      EXPECT_TRUE(window.Warnings.empty()) << window.Warnings.front();
      const bool published = c.previous ? ReadFile(archive) != live : FileExists(archive);
      // What the line says is what happened.
      if (published) {
        EXPECT_TRUE(StartsWith(window.Outcome, "打包完成")) << window.Outcome;
        EXPECT_EQ(RunCommand("7zz t -t7z " + ShellQuote(archive) + " >/dev/null 2>&1"), 0);
        EXPECT_EQ(FolderNames(dir / "out"), folder);
      } else {
        EXPECT_EQ(window.Outcome, c.cancelled);
        EXPECT_EQ(zip.ErrCode, kErrUserCanceled);
        EXPECT_TRUE(window.Rows.empty());
        EXPECT_EQ(FolderNames(dir / "out"), c.previous ? std::string(c.archive) + "\n" : std::string());
      }
      // A cancel taken at a report, the last one included, is honoured: nothing is published.
      if (clicked && atReport) {
        EXPECT_FALSE(published) << window.Outcome;
      }
    }
  }
}

}  // namespace
