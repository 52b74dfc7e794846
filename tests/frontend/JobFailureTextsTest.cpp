// What the operator reads when a job fails: the Chinese text of each component code with the path
// and what to do, the component's own text as the detail, and the window back at idle.
#include <gtest/gtest.h>
#include <unistd.h>

#include "FailureTexts.h"
#include "JobFixture.h"
#include "Messages.h"
#include "PackingJob.h"
#include "TestSupport.h"

namespace {

// A FIFO in the source stops the job. The single warning must be exactly: the Chinese headline,
// the path, the advice and the note that the old archive stands, then a "--" line and the
// component's own text with the same path as the detail.
TEST_F(PackingJob, AFailureTellsInChineseWhatHappenedWhereAndWhatToDoWithTheComponentsTextAsDetail) {
  if (kWindows) GTEST_SKIP() << "Windows has no FIFOs";
  // The archive exists before the job, so the last check can show that a failed job leaves its
  // bytes as they were.
  WriteFile(dir / "patch.z", "the live patch");
  // A FIFO is not a regular file, so packing refuses it; ASSERT ends the test if the FIFO cannot
  // be made.
  ASSERT_TRUE(MakeFifo(source + "/sub/pipe"));
  window.Source = source;
  window.Archive = dir / "patch.z";
  job.Click();
  ExpectIdle();
  EXPECT_EQ(window.Warnings,
            std::vector<std::string>{
                ("打包失败|这不是普通文件：管道、套接字和设备文件不能打包。\n路径：" + source +
                 "/sub/pipe\n请把它移出源文件夹，然后重新打包。\n原来的压缩包（如果有）保持不变，"
                 "没有发布新的压缩包。\n--\ncode 15: Not a regular file\n" +
                 source + "/sub/pipe")});
  // The outcome line keeps the headline and the note about the previous archive, but leaves out
  // the path, the advice and the "--" detail that the box carries.
  EXPECT_EQ(window.Outcome,
            "打包失败：这不是普通文件：管道、套接字和设备文件不能打包。原来的压缩包（如果有）保持不变，"
            "没有发布新的压缩包。");
  EXPECT_EQ(ReadFile(dir / "patch.z"), "the live patch");
}

// What the operator reads for each code the component reports: the meaning in Chinese, the path,
// whether the previous archive stands, and the component's own text with its code as the detail.
TEST(FailureTexts, EachComponentCodeReadsAsWhatHappenedThePathAndWhatToDo) {
  // Each case holds fragments of the headline and of the advice rather than whole texts, so the
  // checks match on a part of the Chinese wording.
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
  // One component serves every case; each code is reported against the same entry path under a
  // folder with a non-ASCII name.
  TSevenZip zip(nullptr);
  zip.SZFileName = W("/srv/www/patch.z");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Clearing first keeps the previous case's code from reaching AddFailure.
    zip.ClearErrors();
    zip.ReportError(c.code, W("/srv/patch/中文目录/entry"));
    // AddFailure gets the source folder and the entry; JobFailureReport turns its record into the
    // box text, the detail and the outcome line checked below.
    const TFailureReport report =
        JobFailureReport(AddFailure(zip, -1, false, W("/srv/patch"), W("/srv/patch/中文目录/entry"), {}, {}));
    const std::string text = report.Text;
    // Only kErrNoFilesToAdd names the source folder, since no entry exists then; every other code
    // names the entry. Shown gives the form the window displays.
    const std::string path = Shown(c.code == kErrNoFilesToAdd ? "/srv/patch" : "/srv/patch/中文目录/entry");
    EXPECT_EQ(report.Code, c.code);
    EXPECT_NE(text.find(c.happened), std::string::npos) << text;
    EXPECT_NE(text.find("\n路径：" + path + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(c.toDo), std::string::npos) << text;
    // The note that the old archive stands must be present for every code except
    // kErrPublishedNotFlushed, where the new archive was already published.
    EXPECT_EQ(text.find("原来的压缩包（如果有）保持不变") != std::string::npos,
              c.code != kErrPublishedNotFlushed)
        << "only a failure after publishing has no previous archive standing: " << text;
    // The detail has the form "code <n>: <kMessages[n]>" followed by a newline and the path, so a
    // code with no entry in kMessages would index past the table.
    EXPECT_EQ(report.Detail, "code " + std::to_string(c.code) + ": " + kMessages[c.code] + "\n" + path);
    EXPECT_NE(report.Outcome.find(c.happened), std::string::npos) << report.Outcome;
  }
  // Each code has its own text, and a code the table does not know still reads as Chinese.
  for (int a = 1; a < kMessageCount; ++a)
    for (int b = a + 1; b < kMessageCount; ++b)
      EXPECT_STRNE(FailureAdvice(a).Happened, FailureAdvice(b).Happened) << a << " " << b;
  // kMessageCount is one past the last known code and -1 lies below the table; both must give the
  // same fallback text.
  EXPECT_STREQ(FailureAdvice(kMessageCount).Happened, FailureAdvice(-1).Happened);
  // That fallback text must contain the Chinese word for unknown.
  EXPECT_NE(std::string(FailureAdvice(kMessageCount).Happened).find("未知"), std::string::npos);
}

// The archive's folder does not exist, so the file cannot be created (code 11), and the detail
// ends with the system's reason after the path.
TEST_F(PackingJob, ArchiveThatCannotBeCreatedIsToldAndTheWindowReturnsToIdle) {
  window.Source = source;
  window.Archive = dir / "missing-folder/patch.z";
  job.Click();
  ExpectIdle();
  ASSERT_EQ(window.Warnings.size(), 1u);
  const std::string archive = Shown(dir / "missing-folder/patch.z");
  EXPECT_EQ(window.Warnings[0],
            "打包失败|无法创建或写入压缩包文件。\n路径：" + archive +
                "\n请确认目标文件夹存在、可以写入并且磁盘空间充足，或换一个打包文件名。\n原来的压缩包（如果有"
                "）保持不变，"
                "没有发布新的压缩包。\n--\ncode 11: Could not create file\n" +
                archive + "\nNo such file or directory");
  // The next job works.
  window.Archive = dir / "patch.z";
  job.Click();
  // Warnings is not cleared, so a count still at 1 shows that the second job added no warning.
  EXPECT_EQ(window.Warnings.size(), 1u);
  // Seven rows are the seven files of the patch tree.
  EXPECT_EQ(window.Rows.size(), 7u);
}

TEST_F(PackingJob, NothingToPackIsToldAndTheEmptyArchiveRemoved) {
  MakeDirs(dir / "empty");
  window.Source = dir / "empty";
  window.Archive = dir / "patch.z";
  // 555 is a marker value: it must survive, showing that a job with nothing to pack never sets the
  // overall maximum.
  window.Maximum[0] = 555;
  job.Click();
  ExpectIdle();
  EXPECT_EQ(window.Maximum[0], 555) << "nothing to pack leaves the overall maximum";
  ASSERT_EQ(window.Warnings.size(), 1u);
  // Only the start and the end of the warning are checked; the advice in between is not.
  EXPECT_TRUE(StartsWith(window.Warnings[0], ("打包失败|源文件夹不存在，或其中没有可打包的文件。\n路径：" +
                                              Shown(dir / "empty") + "\n")))
      << window.Warnings[0];
  EXPECT_TRUE(EndsWith(window.Warnings[0], ("\n--\ncode 10: No files to add\n" + Shown(dir / "empty"))))
      << window.Warnings[0];
  // The empty archive the component began must be removed.
  EXPECT_FALSE(FileExists(dir / "patch.z"));
}

TEST_F(PackingJob, LibraryFailureNamesTheFileAndTheSystemsReason) {
  window.Source = source;
  window.Archive = dir / "patch.z";
  std::string victim = source + "/sub/config.ini";
  // The bound handler is kept and called after the unlink, so the display still receives every
  // report.
  auto bound = zip.OnPreProgress;
  zip.OnPreProgress = [&](TObject* s, int64_t max) {
    ::unlink(victim.c_str());
    bound(s, max);
  };
  job.Click();
  ExpectIdle();
  ASSERT_EQ(window.Warnings.size(), 1u);
  std::string text = window.Warnings[0];
  // The headline must sit at position 0 and name the deleted file as the path.
  EXPECT_EQ(text.find("打包失败|7-Zip 库在打包时出错。\n路径：" + Shown(victim) + "\n"), 0u) << text;
  // The detail for a library failure starts with a hex code instead of a component code.
  EXPECT_NE(text.find("\n--\n7-Zip 0x"), std::string::npos) << text;
  EXPECT_NE(text.find("\n当前文件: " + Shown(victim) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
  EXPECT_FALSE(FileExists(dir / "patch.z"));
  // A failed job skips the listing, so no rows appear.
  EXPECT_TRUE(window.Rows.empty());
}

}  // namespace
