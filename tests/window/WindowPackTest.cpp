// Packing through the window: the Pack button and Alt+G, the same button or Alt+C cancelling
// through the progress pump, Exit during a job, and a failure told in Chinese.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <map>
#include <string>

#include "FrmMain.h"
#include "TestSupport.h"
#include "WindowFixture.h"

namespace {

// Runs the whole job from one click: btn1's click returns only after packing has finished, so the
// checks below see its end state without waiting.
TEST_F(Window, PackThroughTheButtonFillsTheListing) {
  form->RzButtonEdit1->setText(QString::fromStdString(source));
  form->RzButtonEdit2->setText(QString::fromStdString(dir / "patch.z"));
  form->btn1->click();
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
  // Seven is the number of files in the fixture's patch tree, one listing row each.
  EXPECT_EQ(form->ListView1->topLevelItemCount(), 7);
  // The button's caption returns to the Pack one after a finished job.
  EXPECT_EQ(form->btn1->text(), "打包(&G)");
  EXPECT_EQ(form->Label1->text(), "");
  EXPECT_EQ(form->ProgressBar1->value(), 0);
  EXPECT_TRUE(form->LabelOutcome->text().startsWith("打包完成并已校验：7 个文件，压缩包 "))
      << form->LabelOutcome->text().toStdString();
  EXPECT_TRUE(form->LabelOutcome->isVisibleTo(form.get()));
  EXPECT_FALSE(form->Label4->isVisibleTo(form.get())) << "the outcome stands in the current file's place";
  QTreeWidgetItem* row = form->ListView1->topLevelItem(0);
  // Column 1's text is right-aligned; the flag test ignores any vertical alignment bits.
  EXPECT_EQ(row->textAlignment(1) & Qt::AlignRight, Qt::AlignRight);

  // The window's settings, read back: LZMA, not solid, and the methods of 7zz's level 7 for the
  // same files (its dictionary for each file's size).
  const std::string reference = dir / "reference.7z";
  // The reference is built from inside the source folder, so its stored paths are relative in the
  // same way as the window's, and the two listings can be matched path by path.
  ASSERT_EQ(RunCommand("cd " + ShellQuote(source) + " && 7zz a -t7z -m0=LZMA -mx=7 -ms=off " +
                       ShellQuote(reference) + " . >/dev/null"),
            0);
  // Keying both maps by path makes the comparison independent of the order in which 7zz lists the
  // items.
  std::map<std::string, std::string> expected;
  for (auto& item : ListWith7zz(reference)) expected[item["Path"]] = item["Method"];
  std::map<std::string, std::string> methods;
  for (auto& item : ListWith7zz(dir / "patch.z")) methods[item["Path"]] = item["Method"];
  EXPECT_EQ(methods, expected);
  std::string solid;
  // The exit status is ignored; only the grepped "Solid = " line matters, and "-" there means a
  // non-solid archive.
  RunCommand("7zz l -slt " + ShellQuote(dir / "patch.z") + " | grep '^Solid = '", &solid);
  EXPECT_EQ(solid, "Solid = -\n");
  EXPECT_TRUE(BsdtarRestores(dir / "patch.z", dir / "restored", source));
}

// A range of 0 to 0 is Qt's busy indicator, which would run on after the job: an empty file's bar
// is an empty bar, during the job and after it.
TEST_F(Window, AnEmptyFilesBarIsAnEmptyBarNotABusyOneAfterTheJob) {
  const std::string empty = dir / "empty";
  MakeDirs(empty);
  WriteFile(empty + "/zero.txt", "");
  form->RzButtonEdit1->setText(QString::fromStdString(empty));
  form->RzButtonEdit2->setText(QString::fromStdString(dir / "empty.z"));
  form->btn1->click();
  EXPECT_TRUE(form->LabelOutcome->text().startsWith("打包完成")) << form->LabelOutcome->text().toStdString();
  for (QProgressBar* bar : {form->ProgressBar1, form->ProgressBar2}) {
    // A range wider than zero keeps the bar out of Qt's busy mode even when the file has no bytes.
    EXPECT_GT(bar->maximum(), bar->minimum()) << bar->objectName().toStdString();
    EXPECT_EQ(bar->value(), 0) << bar->objectName().toStdString();
  }
}

TEST_F(Window, CancelClickTakesEffectThroughTheProgressPump) {
  form->RzButtonEdit1->setText(QString::fromStdString(SlowFolder()));
  form->RzButtonEdit2->setText(QString::fromStdString(dir / "slow.z"));
  // The zero-delay timer can only fire once the job pumps events, so its second click lands while
  // packing runs and acts as Cancel.
  QTimer::singleShot(0, form.get(), [this] { form->btn1->click(); });
  form->btn1->click();
  EXPECT_EQ(form->SevenZip1->ErrCode, 6);
  EXPECT_EQ(form->btn1->text(), "打包(&G)");
  EXPECT_EQ(form->ListView1->topLevelItemCount(), 0);
  // Only the two source folders remain: the cancelled job left neither the archive nor any other
  // entry in the temporary folder.
  EXPECT_EQ(FolderNames(dir.Path()), "patch\nslow\n");
  EXPECT_TRUE(warnings.isEmpty());
  EXPECT_EQ(form->LabelOutcome->text(), "已取消：没有写入压缩包。");
}

TEST_F(Window, AFailureIsToldInChineseWithTheComponentsTextAsDetail) {
  // Nothing ever creates "gone", so the component finds no files to add.
  form->RzButtonEdit1->setText(QString::fromStdString(dir / "gone"));
  form->RzButtonEdit2->setText(QString::fromStdString(dir / "patch.z"));
  form->btn1->click();
  ASSERT_EQ(warnings.size(), 1);
  // The warning is the fixture's "title|text" form: the Chinese explanation first, then the
  // component's own error text after the detail heading.
  EXPECT_EQ(warnings[0].toStdString(),
            "打包失败|源文件夹不存在，或其中没有可打包的文件。\n路径：" + dir / "gone" +
                "\n请检查源文件路径是否正确、文件夹里是否有文件。\n原来的压缩包（如果有）"
                "保持不变，没有发布新的压缩包。\n\n详细信息（用于报告）：\ncode 10: "
                "No files to add\n" +
                dir / "gone");
  EXPECT_TRUE(form->LabelOutcome->text().startsWith("打包失败：源文件夹不存在"))
      << form->LabelOutcome->text().toStdString();
}

TEST_F(Window, KeyboardAltGPacksAltCCancelsAndAltXExits) {
  ShowActive();
  QTest::keyClicks(form->RzButtonEdit1, QString::fromStdString(source));
  QTest::keyClicks(form->RzButtonEdit2, QString::fromStdString(dir / "keys.z"));
  QTest::keyClick(form.get(), Qt::Key_G, Qt::AltModifier);
  // The shortcut clicks the button from a timer, so the listing can only be checked by polling
  // with a timeout.
  QTRY_COMPARE_WITH_TIMEOUT(form->ListView1->topLevelItemCount(), 7, 120000);

  // Alt+C while packing: the key arrives through the progress pump.
  form->RzButtonEdit1->setText(QString::fromStdString(SlowFolder()));
  form->RzButtonEdit2->setText(QString::fromStdString(dir / "slow.z"));
  bool sawCancelCaption = false;
  // The window's own handler is kept and called after the test's hook, so progress display and
  // event pumping still run.
  auto bound = form->SevenZip1->OnProgress;
  form->SevenZip1->OnProgress = [&](TObject* s, const WideString& n, int64_t a, int64_t f) {
    // Alt+C is sent only once, at the first progress call after the caption has turned to Cancel.
    if (form->btn1->text() == "取消(&C)" && !sawCancelCaption) {
      sawCancelCaption = true;
      QTest::keyClick(form.get(), Qt::Key_C, Qt::AltModifier);
    }
    bound(s, n, a, f);
  };
  QTest::keyClick(form.get(), Qt::Key_G, Qt::AltModifier);
  // The shortcut clicks the button from a timer; the job then runs inside this wait.
  QTRY_VERIFY_WITH_TIMEOUT(sawCancelCaption, 120000);
  QTRY_VERIFY_WITH_TIMEOUT(!form->Job.Running(), 120000);
  EXPECT_EQ(form->btn1->text(), "打包(&G)");
  EXPECT_EQ(form->SevenZip1->ErrCode, 6);
  // A cancelled job leaves no archive at the target path.
  EXPECT_FALSE(FileExists(dir / "slow.z"));

  QTest::keyClick(form.get(), Qt::Key_X, Qt::AltModifier);
  QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 120000);
}

TEST_F(Window, ExitDuringAJobCancelsItAndClosesOnceTheJobHasReturned) {
  ShowActive();
  form->RzButtonEdit1->setText(QString::fromStdString(source));
  form->RzButtonEdit2->setText(QString::fromStdString(dir / "exit.z"));
  // An archive already present must come through a cancelled job unchanged.
  WriteFile(dir / "exit.z", "the live patch");
  bool pressed = false;
  bool visibleAfterPress = false;
  auto bound = form->SevenZip1->OnProgress;
  form->SevenZip1->OnProgress = [&](TObject* s, const WideString& n, int64_t a, int64_t f) {
    if (!pressed) {
      pressed = true;
      // Exit is pressed from inside the job's progress callback; right after the press the window
      // must still be shown, closing only once btn1's click has returned.
      form->Button1->click();
      visibleAfterPress = form->isVisible();
    }
    bound(s, n, a, f);
  };
  form->btn1->click();
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(visibleAfterPress);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->SevenZip1->ErrCode, 6);
  EXPECT_EQ(form->ListView1->topLevelItemCount(), 0);
  EXPECT_EQ(ReadFile(dir / "exit.z"), "the live patch");
  // No temporary ".partial-" file is left behind in the folder.
  EXPECT_EQ(FolderNames(dir.Path()).find(".partial-"), std::string::npos);
}

}  // namespace
