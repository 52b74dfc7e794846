/*
 * Drives the packing window's button through the PackingJob fixture and checks what the operator
 * sees: captions, labels, bar positions, listing rows, warning boxes and the outcome line. Each
 * TEST_F sets window fields and calls job.Click(), which starts a job, or cancels one when it
 * lands during a job. To act in the middle of a job, a test hooks window.OnPump or
 * zip.OnPreProgress, and the OnPreProgress hooks chain to the handler already bound there. Plain
 * TESTs check the pieces the job relies on, each on its own: failure texts, elapsed-time and bar
 * formats, TJobProgress, TProgressDisplay and TScaledBar.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "FailureTexts.h"
#include "JobFixture.h"
#include "JobProgress.h"
#include "KeyFiles.h"
#include "Messages.h"
#include "PackingJob.h"
#include "ProgressBars.h"
#include "ScaledBar.h"
#include "TestSupport.h"
#include "WidePath.h"

namespace {

// Adds a shared end-of-job check to JobFixture, whose window, job, zip, dir and source members
// every TEST_F here uses.
class PackingJob : public JobFixture {
 protected:
  // The state every finished job must leave, whatever its outcome: pack caption back, label
  // cleared, both bars at zero (index 0 is the overall bar, 1 the current file's), no job running
  // and the listing not held back from drawing.
  void ExpectIdle() {
    EXPECT_EQ(window.Caption, kPackCaption);
    EXPECT_EQ(window.Label, "");
    EXPECT_EQ(window.Position[0], 0);
    EXPECT_EQ(window.Position[1], 0);
    EXPECT_FALSE(job.Running());
    EXPECT_FALSE(window.ListingHeld) << "a view holding back the listing's drawing was told to draw it";
  }
};

TEST_F(PackingJob, EmptyInputsShowTheWarningAndWriteNothing) {
  struct Case {
    std::string source, archive;
  };
  // Three cases: empty source, empty archive name, and both; the second uses the fixture's real
  // source so that only the archive name is missing.
  for (const Case& c : {Case{"", dir / "a.z"}, Case{source, ""}, Case{"", ""}}) {
    window.Warnings.clear();
    window.Source = c.source;
    window.Archive = c.archive;
    job.Click();
    // A warning is one string, a heading before '|' and the text after it; clearing before each
    // case proves that each click adds exactly one.
    EXPECT_EQ(window.Warnings, std::vector<std::string>{"警告|源文件路径或打包文件名不能为空!"});
    EXPECT_EQ(window.Caption, kPackCaption);
    // The label still holds its text from before the click, so no job began, since a job would
    // clear it.
    EXPECT_EQ(window.Label, "previous");
  }
  // dir / "a.z" is the only archive name any case could have written.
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
    EXPECT_EQ(row.size(), 5);
    // Column 3 is the CRC, printed as eight hex digits (see the ListingRows test below).
    EXPECT_EQ(row[3].size(), 8) << row[0];
  }
  // At least one pump and a set overall maximum show that the progress path ran, not only the
  // result.
  EXPECT_GT(window.Pumps, 0);
  EXPECT_GT(window.Maximum[0], 0);
  // An outside check with 7-Zip's command-line tester: exit status 0 means the archive reads back
  // without error.
  EXPECT_EQ(RunCommand("7zz t " + ShellQuote(dir / "patch.z") + " >/dev/null 2>&1"), 0);
}

TEST_F(PackingJob, AJobDisablesTheInputsShowsItsVerificationAndIgnoresAClickThatLandsAsItEnds) {
  window.Source = source;
  window.Archive = dir / "patch.z";
  std::vector<bool> inputsDuringJob;
  std::vector<std::string> labels;
  std::vector<int64_t> overall, maximum;  // the overall bar at each pump
  int adds = 0;
  // The wrapper keeps the handler already bound and calls it, so counting the adds does not cut
  // the display off from its progress range.
  auto bound = zip.OnPreProgress;
  zip.OnPreProgress = [&](TObject* s, int64_t max) {
    ++adds;
    bound(s, max);
  };
  // Samples the window at each pump, the points where a running job lets the window draw and take
  // clicks.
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
  // Every pump saw the same maximum as the last one, so the range set at the start already covered
  // verifying.
  EXPECT_EQ(std::count(maximum.begin(), maximum.end(), maximum.back()), ptrdiff_t(maximum.size()));
  EXPECT_EQ(*std::max_element(overall.begin(), overall.end()), maximum.back());
  // No pump saw the inputs enabled, and they are enabled again once the job ends.
  EXPECT_EQ(std::count(inputsDuringJob.begin(), inputsDuringJob.end(), true), 0);
  EXPECT_TRUE(window.InputsEnabled);
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                          [](const std::string& l) { return StartsWith(l, "校验: "); }));
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const std::string& l) {
    return l == source + "/sub/deeper/data.bin";
  })) << "the current file is shown with / between folders";

  // A Cancel click still queued when the job has done its work (the archive is listed): the
  // last pump takes it, and no second job starts.
  window.Rows.clear();
  // Clicks once, at the first pump after the listing has put rows back, i.e. after the archive is
  // written; the flag keeps later pumps from clicking again.
  bool clicked = false;
  window.OnPump = [&](int) {
    if (window.Rows.empty() || clicked) return;
    clicked = true;
    job.Click();
  };
  job.Click();
  ExpectIdle();
  EXPECT_TRUE(clicked);
  // One add per job: the late click neither cancelled the first job nor started a third.
  EXPECT_EQ(adds, 2);
  // The late click left no cancel request behind to spoil the next job.
  EXPECT_FALSE(zip.CancelRequested);
  EXPECT_TRUE(window.Warnings.empty());
  EXPECT_EQ(window.Rows.size(), 7u);
}

TEST_F(PackingJob, AFailureTellsInChineseWhatHappenedWhereAndWhatToDoWithTheComponentsTextAsDetail) {
  WriteFile(dir / "patch.z", "the live patch");
  // A named pipe in the source tree is neither a regular file nor a folder, so the job must fail
  // and leave the existing archive alone.
  ASSERT_EQ(::mkfifo((source + "/sub/pipe").c_str(), 0644), 0);
  window.Source = source;
  window.Archive = dir / "patch.z";
  job.Click();
  ExpectIdle();
  // The box reads heading, then what happened, the path, what to do and the note about the
  // previous archive; after "--" comes the component's code, message and path as detail.
  EXPECT_EQ(window.Warnings,
            std::vector<std::string>{
                ("打包失败|这不是普通文件：管道、套接字和设备文件不能打包。\n路径：" + source +
                 "/sub/pipe\n请把它移出源文件夹，然后重新打包。\n原来的压缩包（如果有）保持不变，"
                 "没有发布新的压缩包。\n--\ncode 15: Not a regular file\n" +
                 source + "/sub/pipe")});
  // The outcome line keeps only the happened sentence and the previous-archive sentence, without
  // path, advice or detail.
  EXPECT_EQ(window.Outcome,
            "打包失败：这不是普通文件：管道、套接字和设备文件不能打包。原来的压缩包（如果有）保持不变，"
            "没有发布新的压缩包。");
  EXPECT_EQ(ReadFile(dir / "patch.z"), "the live patch");
}

// What the operator reads for each code the component reports: the meaning in Chinese, the path,
// whether the previous archive stands, and the component's own text with its code as the detail.
TEST(FailureTexts, EachComponentCodeReadsAsWhatHappenedThePathAndWhatToDo) {
  struct Case {
    int code;
    const char* happened;  // a part of what the operator reads
    const char* toDo;
  };
  const Case cases[] = {
      {kErrFileNotFound, "找不到文件", "确认该路径存在"},
      {kErrDataError, "数据有误", "重新打包"},
      {kErrCrcError, "CRC", "检查磁盘和内存"},
      {kErrUnsupportedMethod, "不支持的压缩方法", "重新打包"},
      {kErrIndexOutOfRange, "超出范围", "重新打包"},
      {kErrNotSfxArchive, "不是 7z 自解压文件", "正确的文件"},
      {kErrSfxModuleNotFound, "找不到自解压模块", "模块文件存在"},
      {kErrCouldNotCreateSfx, "无法创建自解压文件", "可以写入"},
      {kErrNoFilesToAdd, "没有可打包的文件", "源文件路径是否正确"},
      {kErrCouldNotCreateFile, "无法创建或写入压缩包文件", "磁盘空间"},
      {kErrCouldNotReadFolder, "无法读取文件夹", "访问权限"},
      {kErrCouldNotExamine, "无法读取文件的信息", "访问权限"},
      {kErrBrokenLink, "符号链接已失效", "修复或删除该链接"},
      {kErrNotRegularFile, "不是普通文件", "移出源文件夹"},
      {kErrFileChanged, "文件被修改", "程序结束后重新打包"},
      {kErrArchiveMismatch, "与打包的文件不符", "检查磁盘和内存"},
      {kErrLinkLeavesFolder, "指向源文件夹以外", "复制进来代替该链接"},
      {kErrFolderRevisited, "循环", "删除造成循环的链接"},
      {kErrNameNotUtf8, "不是有效的 UTF-8", "convmv"},
      {kErrTargetNotRegular, "不是普通文件", "换一个打包文件名"},
      {kErrTemporaryTaken, "临时文件的名称已被", "删除后重新打包"},
      {kErrPublishedNotFlushed, "已发布", "断电"},
      {kErrPublishInterrupted, "被中断", "完成或撤回"},
      {kErrPreviousNotArchive, "无法作为完整的 7z 压缩包读取", "清除该设置"},
      {kErrPreviousNotReusable, "非固实", "本工具打出的压缩包"},
      {kErrPreviousVolumeSet, "分卷", "单文件压缩包"},
  };
  // A component with no owner and a target name, used only to record one error per case and to
  // feed AddFailure.
  TSevenZip zip(nullptr);
  zip.SZFileName = W("/srv/www/patch.z");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Drops the previous case's error so that each report holds just this code.
    zip.ClearErrors();
    zip.ReportError(c.code, W("/srv/patch/中文目录/entry"));
    // The source root /srv/patch and the entry path are passed separately, which lets the report
    // pick either one as its path.
    const TFailureReport report =
        JobFailureReport(AddFailure(zip, -1, false, W("/srv/patch"), W("/srv/patch/中文目录/entry"), {}, {}));
    const std::string text = report.Text;
    // Nothing to add concerns the folder as a whole, so its path line names the source root; every
    // other code names the entry.
    const std::string path = c.code == kErrNoFilesToAdd ? "/srv/patch" : "/srv/patch/中文目录/entry";
    EXPECT_EQ(report.Code, c.code);
    EXPECT_NE(text.find(c.happened), std::string::npos) << text;
    EXPECT_NE(text.find("\n路径：" + path + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(c.toDo), std::string::npos) << text;
    EXPECT_EQ(text.find("原来的压缩包（如果有）保持不变") != std::string::npos,
              c.code != kErrPublishedNotFlushed)
        << "only a failure after publishing has no previous archive standing: " << text;
    // Detail is "code N: " plus the component's English message from kMessages, then the path,
    // e.g. "code 10: No files to add" followed by the folder.
    EXPECT_EQ(report.Detail, "code " + std::to_string(c.code) + ": " + kMessages[c.code] + "\n" + path);
    EXPECT_NE(report.Outcome.find(c.happened), std::string::npos) << report.Outcome;
  }
  // Each code has its own text, and a code the table does not know still reads as Chinese.
  for (int a = 1; a < kMessageCount; ++a)
    for (int b = a + 1; b < kMessageCount; ++b)
      EXPECT_STRNE(FailureAdvice(a).Happened, FailureAdvice(b).Happened) << a << " " << b;
  // kMessageCount is one past the table and -1 lies below it; both fall back to the same text,
  // which must say the code is unknown.
  EXPECT_STREQ(FailureAdvice(kMessageCount).Happened, FailureAdvice(-1).Happened);
  EXPECT_NE(std::string(FailureAdvice(kMessageCount).Happened).find("未知"), std::string::npos);
}

TEST_F(PackingJob, TheOutcomeLineTellsHowAJobEnded) {
  window.Source = source;
  window.Archive = dir / "patch.z";
  std::string duringJob;
  int pumps = 0;
  // Concatenates every outcome seen while the job runs; an empty result means the line was clear
  // at every pump.
  window.OnPump = [&](int) { duringJob += window.Outcome, ++pumps; };
  job.Click();
  ASSERT_GT(pumps, 0);
  EXPECT_EQ(duringJob, "") << "no outcome while a job runs";
  // The count is the seven listed files, and the size comes from the written archive, so the line
  // must format it exactly as DataSizeText does.
  const std::string done =
      "打包完成并已校验：7 个文件，压缩包 " + DataSizeText(FileSize(dir / "patch.z")) + "，用时 ";
  ASSERT_TRUE(StartsWith(window.Outcome, done)) << window.Outcome;
  // The time is in seconds with one decimal while under a minute, as the ElapsedText cases below
  // show.
  EXPECT_TRUE(std::regex_match(window.Outcome.substr(done.size()), std::regex("[0-9]+\\.[0-9] 秒。")))
      << window.Outcome;

  // Cancelled with the previous archive standing, and with none.
  const std::string previous = ReadFile(dir / "patch.z");
  struct Case {
    std::string archive;
    std::string outcome;
  };
  // An existing archive name and a fresh one give different cancel texts, because only the first
  // has a previous archive standing.
  const Case cancels[] = {{dir / "patch.z", "已取消：没有发布新的压缩包，原来的压缩包保持不变。"},
                          {dir / "new.z", "已取消：没有写入压缩包。"}};
  for (const Case& c : cancels) {
    window.Archive = c.archive;
    // Pumps restarts at zero so that pump 2 again comes early in this job, before anything is
    // published.
    window.Pumps = 0;
    window.OnPump = [&](int pump) {
      if (pump == 2) job.Click();
    };
    job.Click();
    EXPECT_EQ(zip.ErrCode, kErrUserCanceled);
    EXPECT_EQ(window.Outcome, c.outcome);
  }
  // Neither cancel touched the archive the first job wrote.
  EXPECT_EQ(ReadFile(dir / "patch.z"), previous);
  EXPECT_TRUE(window.Warnings.empty());

  // A failure: its line, and the box.
  window.OnPump = nullptr;
  // A source folder that does not exist fails with the same text as one that holds nothing to
  // pack.
  window.Source = dir / "gone";
  window.Archive = dir / "patch.z";
  job.Click();
  EXPECT_EQ(window.Outcome,
            "打包失败：源文件夹不存在，或其中没有可打包的文件。原来的压缩包（如果有）保持不变，没有发布新的压"
            "缩包。");
  EXPECT_EQ(window.Warnings.size(), 1u);
  EXPECT_EQ(ReadFile(dir / "patch.z"), previous);
}

TEST(OutcomeTexts, ElapsedTimeAndTheOverallBarsPercentageWithTimeLeft) {
  using std::chrono::milliseconds;
  struct Elapsed {
    int64_t ms;
    const char* text;
  };
  // Under a minute it shows seconds with one decimal (2449 ms gives 2.4). From a minute on, it
  // shows whole minutes and seconds (185500 ms, 3 min 5.5 s, gives 3 分 5 秒). From an hour on, it
  // shows hours and minutes (3725000 ms, 1 h 2 min 5 s, drops the seconds).
  for (const Elapsed& c :
       {Elapsed{0, "0.0 秒"}, Elapsed{2449, "2.4 秒"}, Elapsed{59949, "59.9 秒"}, Elapsed{60000, "1 分 0 秒"},
        Elapsed{185500, "3 分 5 秒"}, Elapsed{3725000, "1 小时 2 分"}})
    EXPECT_EQ(ElapsedText(milliseconds(c.ms)), c.text) << c.ms;
  struct Bar {
    int64_t done, total, ms;
    const char* text;
  };
  // Time left is the elapsed time scaled by remaining over done: 25% after 10 s leaves 10 × 75/25
  // = 30 s, 1 of 3 after 65 s leaves 130 s = 2:10, and half of 5·2^32 after 600 s leaves 10:00.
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

TEST_F(PackingJob, ASettingNamingAPreviousArchiveReusesItsUnchangedFilesAndAnUnusableOneFailsTheJob) {
  window.Source = source;
  window.Archive = dir / "patch.z";
  job.Click();
  ASSERT_TRUE(window.Warnings.empty());
  // Changes one source file so the next job has exactly one file to compress anew.
  WriteFile(source + "/readme.txt", "notes of the next release\n");
  window.ReuseFile = window.Archive;  // the published archive itself
  job.Click();
  EXPECT_TRUE(window.Warnings.empty());
  EXPECT_TRUE(EndsWith(window.Outcome, "沿用上一个压缩包中的 5 个文件，新压缩 1 个文件。")) << window.Outcome;
  EXPECT_TRUE(BsdtarRestores(dir / "patch.z", dir / "out", source));

  const std::string previous = ReadFile(dir / "patch.z");
  // A named previous archive that does not exist fails the whole job instead of packing without
  // reuse.
  window.ReuseFile = dir / "missing.z";
  job.Click();
  EXPECT_EQ(zip.ErrCode, kErrPreviousNotArchive);
  ASSERT_EQ(window.Warnings.size(), 1u);
  EXPECT_TRUE(StartsWith(window.Outcome, "打包失败：要沿用的上一个压缩包无法作为完整的 7z 压缩包读取"))
      << window.Outcome;
  // The failed reuse left the archive the earlier job published untouched.
  EXPECT_EQ(ReadFile(dir / "patch.z"), previous);
}

TEST_F(PackingJob, NameTypedWithoutTheArchiveExtensionIsUsedAsItIs) {
  window.Source = source;
  window.Archive = dir / "patch.7z";
  job.Click();
  // A name typed with .7z is used as typed; the job appends nothing.
  EXPECT_TRUE(FileExists(dir / "patch.7z"));
  EXPECT_FALSE(FileExists(dir / "patch.7z.z"));
}

TEST_F(PackingJob, FolderTextEndingInASeparatorGivesTwoSeparatorsBeforeTheMask) {
  WideString pattern, root;
  auto bound = zip.OnPreProgress;
  // Captures the first mask in the file list and the add root as the component holds them just
  // before adding.
  zip.OnPreProgress = [&](TObject* s, int64_t max) {
    pattern = zip.FileList.FStrings.at(0);
    root = zip.AddRootDir;
    bound(s, max);
  };
  window.Source = source + "/";
  window.Archive = dir / "patch.z";
  job.Click();
  // The typed trailing / is kept and a backslash joins the mask, so two separators stand before
  // *.*.
  EXPECT_EQ(U8(pattern), source + "/\\*.*");
  // The add root is the typed folder, trailing / included, in upper case.
  EXPECT_EQ(root, UpperCaseWide(W(source + "/")));
  EXPECT_EQ(window.Rows.size(), 7u);
  ExpectIdle();
}

TEST_F(PackingJob, CancelDuringAddSkipsTheListingAndPublishesNothing) {
  WriteFile(dir / "patch.z", "the live patch");
  window.Source = source;
  window.Archive = dir / "patch.z";
  // A stale row the job must clear at its start, since no listing follows a cancel.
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
  // Only one add: the second click made while the cancel was pending did not begin a new job.
  EXPECT_EQ(adds, 1);
  EXPECT_TRUE(window.Rows.empty());
  EXPECT_TRUE(window.Warnings.empty()) << "a cancel is no failure";
  EXPECT_EQ(zip.ErrCode, 6);
  EXPECT_EQ(ReadFile(dir / "patch.z"), "the live patch");
  // The folder holds only the source tree and the live archive, so the cancelled job left no
  // temporary file beside it.
  EXPECT_EQ(FolderNames(dir.Path()), "patch\npatch.z\n");
}

TEST_F(PackingJob, ArchiveThatCannotBeCreatedIsToldAndTheWindowReturnsToIdle) {
  window.Source = source;
  window.Archive = dir / "missing-folder/patch.z";
  job.Click();
  ExpectIdle();
  ASSERT_EQ(window.Warnings.size(), 1u);
  const std::string archive = dir / "missing-folder/patch.z";
  // After the code and path, the detail ends with the system's reason why the file could not be
  // created.
  EXPECT_EQ(window.Warnings[0],
            "打包失败|无法创建或写入压缩包文件。\n路径：" + archive +
                "\n请确认目标文件夹存在、可以写入并且磁盘空间充足，或换一个打包文件名。\n原来的压缩包（如果有"
                "）保持不变，"
                "没有发布新的压缩包。\n--\ncode 11: Could not create file\n" +
                archive + "\nNo such file or directory");
  // The next job works.
  window.Archive = dir / "patch.z";
  job.Click();
  // Still only the first job's warning: the second job succeeded and added none.
  EXPECT_EQ(window.Warnings.size(), 1u);
  EXPECT_EQ(window.Rows.size(), 7u);
}

TEST_F(PackingJob, NothingToPackIsToldAndTheEmptyArchiveRemoved) {
  MakeDirs(dir / "empty");
  window.Source = dir / "empty";
  window.Archive = dir / "patch.z";
  // A marker value that would be overwritten if the job got as far as setting the overall range.
  window.Maximum[0] = 555;
  job.Click();
  ExpectIdle();
  EXPECT_EQ(window.Maximum[0], 555) << "nothing to pack leaves the overall maximum";
  ASSERT_EQ(window.Warnings.size(), 1u);
  EXPECT_TRUE(StartsWith(window.Warnings[0], ("打包失败|源文件夹不存在，或其中没有可打包的文件。\n路径：" +
                                              dir / "empty" + "\n")))
      << window.Warnings[0];
  EXPECT_TRUE(EndsWith(window.Warnings[0], ("\n--\ncode 10: No files to add\n" + dir / "empty")))
      << window.Warnings[0];
  // The archive file the job began is removed, not left empty.
  EXPECT_FALSE(FileExists(dir / "patch.z"));
}

TEST_F(PackingJob, LibraryFailureNamesTheFileAndTheSystemsReason) {
  window.Source = source;
  window.Archive = dir / "patch.z";
  std::string victim = source + "/sub/config.ini";
  auto bound = zip.OnPreProgress;
  // Runs just before adding starts, so the file vanishes after it was found but before its data is
  // read, and the library itself fails on it.
  zip.OnPreProgress = [&](TObject* s, int64_t max) {
    ::unlink(victim.c_str());
    bound(s, max);
  };
  job.Click();
  ExpectIdle();
  ASSERT_EQ(window.Warnings.size(), 1u);
  std::string text = window.Warnings[0];
  // Heading and path come first, at index 0; the library's hex code, the current file and the
  // system's reason follow in the detail.
  EXPECT_EQ(text.find("打包失败|7-Zip 库在打包时出错。\n路径：" + victim + "\n"), 0u) << text;
  EXPECT_NE(text.find("\n--\n7-Zip 0x"), std::string::npos) << text;
  EXPECT_NE(text.find("\n当前文件: " + victim + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
  // A library failure leaves neither an archive nor a listing.
  EXPECT_FALSE(FileExists(dir / "patch.z"));
  EXPECT_TRUE(window.Rows.empty());
}

// A secret key the settings name that cannot be used fails the job before anything is packed: the
// live archive stands, nothing is left beside it, the operator reads why in Chinese, and no
// password is ever shown.
TEST_F(PackingJob, ASigningKeyThatCannotBeUsedFailsTheJobBeforePackingWithNothingPublished) {
  // One fresh key written out twice: plain, and encrypted with the password, which TSecretBytes
  // holds sized to its length.
  const TSecretKey key = TSecretKey::Generate();
  const std::string plain = SecretKeyFileText(key, nullptr);
  const std::string right = "pw-right-7Qx";
  TSecretBytes password(right.size());
  std::copy(right.begin(), right.end(), password.Data());
  password.SetSize(right.size());
  const std::string encrypted = SecretKeyFileText(key, &password);
  const std::string notAKey = "untrusted comment: a note\nnot a key\n";
  // minisign's key without password carries no checksum: one bit of its seed flipped.
  MakeDirs(dir / "made");
  const std::string made = dir / "made/minisign.key";
  // minisign makes a key without password; the Python step flips one bit in the base64-decoded
  // second line of the file and writes it back.
  ASSERT_EQ(
      RunCommand("minisign -G -W -p " + ShellQuote(dir / "made/minisign.pub") + " -s " + ShellQuote(made) +
                 " >/dev/null 2>&1 && python3 -c 'import base64,sys; p=sys.argv[1]; "
                 "l=open(p).read().split(\"\\n\"); b=bytearray(base64.b64decode(l[1])); b[67]^=4; "
                 "l[1]=base64.b64encode(b).decode(); open(p,\"w\").write(\"\\n\".join(l))' " +
                 ShellQuote(made)),
      0);
  const std::string damaged = ReadFile(made);
  // Removes the made folder so it does not show in the folder listing checked for each case.
  ASSERT_EQ(RunCommand("rm -r " + ShellQuote(dir / "made")), 0);
  struct Case {
    const char* name;
    const std::string* text;  // the key file's content; null: no file
    mode_t mode;
    std::string typed;  // the password given; empty: the dialog is declined
    const char* happened;
    size_t asked;    // password dialogs
    bool box;        // a failure box besides the outcome line
    int owner = -1;  // the key file's owner, when another user's (root gives it away)
  };
  // Mode 0660 with the right password is refused without asking, so the exposure check comes
  // before any password dialog.
  const Case cases[] = {
      {"group may read", &plain, 0640, "", "签名私钥文件可以被其他用户读取或修改，因此拒绝使用。", 0, true},
      {"others may read", &plain, 0604, "", "签名私钥文件可以被其他用户读取或修改，因此拒绝使用。", 0, true},
      {"exposed with a password", &encrypted, 0660, right, "签名私钥文件可以被其他用户读取或修改", 0, true},
      {"missing", nullptr, 0, "", "无法读取签名私钥文件。", 0, true},
      {"no key", &notAKey, 0600, "", "签名私钥文件不是有效的", 0, true},
      {"a damaged key without checksum", &damaged, 0600, "", "签名私钥文件不是有效的", 0, true},
      {"wrong password", &encrypted, 0600, "pw-wrong-7Qx", "私钥密码错误（或私钥文件已损坏）。", 1, true},
      {"declined", &encrypted, 0600, "", "没有输入私钥密码。", 1, false},
      {"another user's", &plain, 0600, "", "签名私钥文件属于其他用户，因此拒绝使用。", 0, true, 65534},
  };
  MakeDirs(dir / "keys");
  WriteFile(dir / "patch.z", "the live patch");
  window.Source = source;
  window.Archive = dir / "patch.z";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a file to another user needs root, so without it the owner case is skipped.
    if (c.owner >= 0 && ::geteuid() != 0) continue;  // giving a file away needs root
    const std::string keyFile = dir / "keys/release.key";
    // Each case starts with no key file, so the missing case really has none.
    if (FileExists(keyFile)) {
      ASSERT_EQ(::unlink(keyFile.c_str()), 0);
    }
    if (c.text) {
      WriteFile(keyFile, *c.text);
      ASSERT_EQ(::chmod(keyFile.c_str(), c.mode), 0);
      if (c.owner >= 0) {
        ASSERT_EQ(::chown(keyFile.c_str(), uid_t(c.owner), gid_t(c.owner)), 0);
      }
    }
    window.KeyFile = keyFile;
    window.Password = c.typed;
    window.PasswordAsked.clear();
    window.Warnings.clear();
    job.Click();
    // Only an encrypted key with acceptable mode and owner gets as far as the password dialog.
    EXPECT_EQ(window.PasswordAsked.size(), c.asked);
    EXPECT_TRUE(StartsWith(window.Outcome, std::string("没有打包：") + c.happened)) << window.Outcome;
    // Declining the dialog gives only the outcome line and no box.
    ASSERT_EQ(window.Warnings.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_TRUE(StartsWith(window.Warnings[0], std::string("打包失败|") + c.happened))
          << window.Warnings[0];
      EXPECT_TRUE(Contains(window.Warnings[0], ("私钥：" + keyFile))) << window.Warnings[0];
      if (c.owner >= 0) {
        EXPECT_TRUE(Contains(window.Warnings[0], ("所有者：nobody (uid 65534)"))) << window.Warnings[0];
      }
      // 7Qx is part of both test passwords, so neither password may appear in the box.
      EXPECT_FALSE(Contains(window.Warnings[0], "7Qx")) << "a password is never shown";
    }
    EXPECT_TRUE(ReadFile(dir / "patch.z") == "the live patch");
    // Nothing beside the live archive: no temporary file and no signature was left.
    EXPECT_EQ(FolderNames(dir.Path()), "keys\npatch\npatch.z\n");
    EXPECT_EQ(window.Caption, kPackCaption);
    EXPECT_TRUE(window.InputsEnabled);
    EXPECT_FALSE(job.Running());
  }
}

// A key with a password is derived once per run, off the window's thread: the window takes input
// all the while, says what it waits for and shows Cancel. A cancel ends the job at once with nothing
// written; the next job signs with the key derived meanwhile, and none asks the password again.
TEST_F(PackingJob, AKeysPasswordIsDerivedOncePerRunWhileTheWindowTakesInputAndCancelStopsTheWait) {
  const TSecretKey key = TSecretKey::Generate();
  const std::string right = "pw-right-7Qx";
  TSecretBytes password(right.size());
  std::copy(right.begin(), right.end(), password.Data());
  password.SetSize(right.size());
  MakeDirs(dir / "keys");
  // The key file is encrypted with the password and set to mode 0600 so it passes the exposure
  // check; its public half is saved for minisign to verify with.
  WriteFile(dir / "keys/release.key", SecretKeyFileText(key, &password));
  ASSERT_EQ(::chmod((dir / "keys/release.key").c_str(), 0600), 0);
  WriteFile(dir / "keys/release.pub", PublicKeyFileText(key.PublicKey()));
  window.KeyFile = dir / "keys/release.key";
  window.Password = right;
  window.Source = source;
  window.Archive = dir / "patch.z";
  int derivingPumps = 0, cancelAt = 3;
  // Counts only the pumps while the label says the key is being derived; during each, the button
  // must read Cancel and the inputs be off, and the third such pump clicks Cancel.
  window.OnPump = [&](int) {
    if (!Contains(window.Label, "推导签名私钥")) return;
    ++derivingPumps;
    EXPECT_EQ(window.Caption, kCancelCaption);
    EXPECT_FALSE(window.InputsEnabled);
    if (derivingPumps == cancelAt) job.Click();
  };
  job.Click();
  EXPECT_EQ(derivingPumps, 3) << "the window took input while the key was derived, and Cancel ended the wait";
  EXPECT_EQ(window.Outcome, "已取消：没有写入压缩包。");
  // Only keys and the source tree remain: the cancelled job wrote no archive.
  EXPECT_EQ(FolderNames(dir.Path()), "keys\npatch\n");
  EXPECT_EQ(window.Caption, kPackCaption);
  EXPECT_EQ(window.Label, "");
  EXPECT_FALSE(job.Running());
  EXPECT_TRUE(window.InputsEnabled);
  EXPECT_FALSE(zip.CancelRequested);

  // The derivation went on: the next job waits for its end, asking nothing.
  cancelAt = 0;
  // Two runs: the first may still wait for the derivation begun above, the second must find it
  // finished.
  for (int run = 0; run < 2; ++run) {
    derivingPumps = 0;
    job.Click();
    EXPECT_TRUE(window.Warnings.empty()) << window.Warnings.front();
    EXPECT_TRUE(Contains(window.Outcome, ("已签名（密钥 ID " + KeyIdText(key.KeyId()) + "）")))
        << window.Outcome;
    // minisign checks the archive against the signature beside it with the public key; exit status
    // 0 means the signature is valid.
    EXPECT_EQ(RunCommand("minisign -Vm " + ShellQuote(dir / "patch.z") + " -p " +
                         ShellQuote(dir / "keys/release.pub") + " >/dev/null 2>&1"),
              0);
    ExpectIdle();
  }
  // Checked after the last run, which saw no deriving pumps at all.
  EXPECT_EQ(derivingPumps, 0) << "a key derived once serves the whole run";
  // One dialog in the whole test, from the first job.
  EXPECT_EQ(window.PasswordAsked.size(), 1u);
}

// A folder is no row whatever else its attributes carry: read-only, archive, or the Unix mode an
// archive made on Linux keeps in the high word.
TEST(ProgressDisplay, ListingRowsShowSizesCrcAndDateAndSkipEveryFolder) {
  TFakeWindow window;
  TProgressDisplay display(window);
  int index = 0;
  // All four attribute values share the 0x10 bit, which none of the listed files below carries.
  for (const int64_t folder : {0x10ll, 0x11ll, 0x30ll, 0x41ED8010ll})
    display.SevenZip1Listfile(nullptr, u"sub", index++, 0, 0, folder, 0, u"None", 45000.0);
  // The fourth and fifth arguments appear in the row swapped: 56, then 1234.
  display.SevenZip1Listfile(nullptr, u"a.txt", index++, 1234, 56, 32, 0xABCDEF, u"LZMA:16", 45000.5);
  display.SevenZip1Listfile(nullptr, u"ro.txt", index++, 0, 0, 0x21, 0, u"None", 45000.0);
  // A mode in the high word without the 0x10 bit is still a file, and a CRC of 2^32 − 1 must print
  // in full.
  display.SevenZip1Listfile(nullptr, u"ones", index++, 1, 1, 0x81A48020ll, 4294967295ll, u"LZMA:16", 45000.5);
  ASSERT_EQ(window.Rows.size(), 3u);
  EXPECT_EQ(display.ListedFiles, 3);
  // Columns: name, the two sizes, the CRC as eight uppercase hex digits, and the date value with
  // six decimals.
  EXPECT_EQ(window.Rows[0], (std::vector<std::string>{"a.txt", "56", "1234", "00ABCDEF", "45000.500000"}));
  EXPECT_EQ(window.Rows[1][0], "ro.txt");
  EXPECT_EQ(window.Rows[2][3], "FFFFFFFF");
}

TEST(ProgressDisplay, ReportsAreShownWithTheFileBarRangeAndPumpAtMostOncePerInterval) {
  TFakeWindow window;
  TProgressDisplay display(window);
  // A job with nothing to pack still gets a nonzero range of 100.
  display.SevenZip1PreProgress(nullptr, 0);
  EXPECT_EQ(window.Maximum[0], 100);
  // 5000000000 plus a twentieth (250000000) plus 1 gives 5250000001.
  display.SevenZip1PreProgress(nullptr, 5000000000ll);
  EXPECT_EQ(window.Maximum[0], 5250000001ll) << "the bytes to pack and a twentieth for verifying them";
  display.SevenZip1Addfile(nullptr, u"/p/a.txt", 300);
  EXPECT_EQ(window.Pumps, 0) << "a file's start is shown with its first report";
  // The first report pumps and shows the file's path, uses its size from Addfile (300) as the file
  // bar's range, and sets both positions.
  display.SevenZip1Progress(nullptr, u"/p/a.txt", 4000000000ll, 200);
  EXPECT_EQ(window.Label, "/p/a.txt");
  EXPECT_EQ(window.Maximum[1], 300);
  EXPECT_EQ(window.Position[0], 4000000000ll);
  EXPECT_EQ(window.Position[1], 200);
  EXPECT_EQ(window.Pumps, 1);

  // Within the interval, later reports are held back; the next one after it shows the latest.
  display.Interval = std::chrono::milliseconds(200);
  display.SevenZip1Addfile(nullptr, u"/p/b.txt", 50);
  display.SevenZip1Progress(nullptr, u"/p/b.txt", 4000000100ll, 10);
  EXPECT_EQ(window.Pumps, 1);
  EXPECT_EQ(window.Label, "/p/a.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(210));
  // The reported backslash becomes / and the label takes the verifying prefix.
  display.SevenZip1TestProgress(nullptr, u"sub\\b.txt", 70, 5000000000ll);
  EXPECT_EQ(window.Pumps, 2);
  EXPECT_EQ(window.Label, "校验: sub/b.txt");
  // Verifying adds floor(70 × 250000001 / 5000000000) = 3 to the packing total of 5000000000.
  EXPECT_EQ(window.Position[0], 5000000003ll) << "verifying goes on from where packing ends";
  EXPECT_EQ(window.Maximum[0], 5250000001ll);
  // The file bar keeps the range from b.txt's Addfile (50).
  EXPECT_EQ(window.Maximum[1], 50);

  bool overwrite = false;
  // The display answers any overwrite question with yes.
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
  // Verifying adds floor(done × 101 / its own total): 2000 of 4000 gives 50, so 2050. Verify
  // reports start at 2000 even though packing last reported 1900.
  const Report reports[] = {
      {false, 0, 0, 0},         {false, 1000, 0, 1000},   {false, 400, 0, 1000},  // a late report
      {false, 1900, 0, 1900},   {true, 0, 4000, 2000},    {true, 2000, 4000, 2050},
      {true, 1000, 4000, 2050}, {true, 4000, 4000, 2101}, {true, 9000, 4000, 2101},  // clamped
  };
  // Start(2000) makes the total 2000 for packing, plus 100 (a twentieth) for verifying, plus 1,
  // which is 2101.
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
  // Counts above 2^31 − 1 are divided down until the maximum fits: 2^31 by 2, 5·2^30 by 4 to
  // 1342177280, and the position by the same factor. Positions are clamped to 0..maximum, and a
  // negative maximum gives 0.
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

namespace {

// A signed job in the window, like the command line's, takes the digests beside a previous archive
// as proof only when its own key signed them; anything else is proven by decoding.
TEST_F(PackingJob, ASignedJobTrustsOnlyDigestsItsOwnKeySigned) {
  MakeDirs(dir / "keys");
  const std::string own = dir / "keys/release.key", other = dir / "keys/other.key";
  // Two unencrypted keys, each at mode 0600 so that neither is refused.
  for (const std::string& k : {own, other}) {
    WriteFile(k, SecretKeyFileText(TSecretKey::Generate(), nullptr));
    ASSERT_EQ(::chmod(k.c_str(), 0600), 0);
  }
  struct Case {
    const char* what;
    std::string signedWith;  // empty: the previous archive is not signed
    int64_t byDigests;
  };
  const Case cases[] = {
      {"signed with the job's key", own, 5}, {"signed with another key", other, 0}, {"not signed", "", 0}};
  window.Source = source;
  window.Archive = dir / "patch.z";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first job signs the archive that will be reused, or leaves it unsigned; its digests
    // signature exists exactly when a key was named.
    window.KeyFile = c.signedWith;
    window.ReuseFile.clear();
    job.Click();
    ASSERT_TRUE(window.Warnings.empty()) << window.Warnings[0];
    ASSERT_EQ(FileExists(dir / "patch.z.digests.minisig"), !c.signedWith.empty());
    WriteFile(source + "/readme.txt", std::string("notes of the next release, ") + c.what + "\n");
    // The second job signs with the job's own key and reuses the archive just written, after one
    // file changed.
    window.KeyFile = own;
    window.ReuseFile = window.Archive;
    job.Click();
    ASSERT_TRUE(window.Warnings.empty()) << window.Warnings[0];
    // Five files are reused in every case; only digests that the same key signed count as proof,
    // otherwise the files are proven by decoding.
    EXPECT_EQ(zip.ReuseFigures.ReusedFiles, 5);
    EXPECT_EQ(zip.ReuseFigures.ProvenByDigests, c.byDigests);
    EXPECT_TRUE(BsdtarRestores(dir / "patch.z", dir / "out", source));
    // Removes the restored tree and the archive with its side files so the next case starts from
    // nothing.
    ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(dir / "out") + " " + ShellQuote(dir / "patch.z") + "*"), 0);
  }
}

}  // namespace
