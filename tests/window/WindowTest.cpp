// The real window, built from its layout, on Qt's offscreen platform.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMimeData>
#include <QScrollBar>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <map>

#include "FrmMain.h"
#include "KeyFiles.h"
#include "Startup.h"
#include "TestSupport.h"

namespace {

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings(QStringLiteral("patchpacker"), QStringLiteral("patchpacker")).clear();
    form = std::make_unique<TFormMain>();
    form->WarningBox = [this](const QString& text, const QString& title) { warnings << title + "|" + text; };
    source = dir / "patch";
    MakePatchTree(source);
  }
  // A folder big enough that packing it takes a while.
  std::string SlowFolder() {
    std::string folder = dir / "slow";
    MakeDirs(folder);
    for (int f = 0; f < 4; ++f) {
      std::string text;
      uint32_t x = uint32_t(f + 1);
      for (int i = 0; i < 1500000; ++i) text += char('a' + ((x = x * 1103515245u + 12345u) >> 28));
      WriteFile(folder + "/part" + std::to_string(f) + ".txt", text);
    }
    return folder;
  }
  void ShowActive() {
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 60000));
  }
  TempDir dir;
  std::string source;
  std::unique_ptr<TFormMain> form;
  QStringList warnings;
};

// Each value below is one that the stored layout (resources/FrmMain.ui) or the window's start-up
// must give and the operator sees: the checks catch a layout property lost or mistyped in the .ui
// file, or a property of the layout that start-up no longer applies (sizes, fonts, colour, column
// widths and the dialog's texts are applied by code from the layout's dynamic properties).
TEST_F(Window, LayoutHasItsStoredSizeTabOrderFontsIconAndSettingsTheWindowApplies) {
  EXPECT_EQ(form->windowTitle(), "登陆器补丁打包工具");
  EXPECT_EQ(form->size(), QSize(602, 421));
  EXPECT_EQ(form->minimumSize(), QSize(602, 421)) << "the stored size is the smallest";
  EXPECT_GT(form->maximumSize().width(), 602);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form->windowIcon().availableSizes().contains(QSize(48, 48))) << "the program's own icon";
  EXPECT_EQ(form->font().pixelSize(), 11);
  EXPECT_EQ(form->font().family(), "Tahoma");
  // Behind Tahoma, an installed font with Chinese glyphs, named, before the system's fallback.
  bool chineseInstalled = false;
  for (const QString& family : QFontDatabase::families(QFontDatabase::SimplifiedChinese))
    chineseInstalled = chineseInstalled || !QFontDatabase::isPrivateFamily(family);
  if (chineseInstalled) {
    ASSERT_EQ(form->font().families().size(), 2) << form->font().families().join(",").toStdString();
    EXPECT_TRUE(
        QFontDatabase::writingSystems(form->font().families()[1]).contains(QFontDatabase::SimplifiedChinese));
  }
  EXPECT_EQ(form->Label7->font().pixelSize(), 13);
  EXPECT_EQ(form->Label7->font().family(), "SimSun");
  // Where SimSun is missing, a Song (Ming) style font stands in when one is installed (the
  // set-up installs AR PL UMing), and both lines of the note fit the layout's height.
  if (QFontDatabase::families().contains(QStringLiteral("AR PL UMing CN"))) {
    const QString used = QFontInfo(form->Label7->font()).family();
    EXPECT_TRUE(used.contains("UMing")) << used.toStdString();
  }
  const QRect needed = form->Label7->fontMetrics().boundingRect(QRect(0, 0, form->Label7->width(), 1000),
                                                                Qt::TextWordWrap, form->Label7->text());
  EXPECT_LE(needed.height(), form->Label7->height());
  EXPECT_LE(needed.width(), form->Label7->width());
  EXPECT_NE(form->Label7->styleSheet().indexOf("#ff0000"), -1);
  EXPECT_EQ(form->RzButtonEdit1->buttonWidth(), 15);
  EXPECT_EQ(form->SaveDialog1.Title, "请选择要保存的压缩包名称");
  EXPECT_EQ(form->SaveDialog1.Filter, "7z压缩包(z)|*.z");

  // Column widths come from a property of the layout that the window applies.
  QTreeWidget* list = form->ListView1;
  const int widths[] = {130, 100, 100, 80, 120};
  ASSERT_EQ(list->columnCount(), 5);
  for (int c = 0; c < 5; ++c) EXPECT_EQ(list->columnWidth(c), widths[c]);

  ShowActive();
  // Each "..." picker after its field; the settings button, added to the layout, after Exit.
  QWidget* order[] = {form->RzButtonEdit1,  form->RzButtonEdit1->Button(),
                      form->RzButtonEdit2,  form->RzButtonEdit2->Button(),
                      form->btn1,           form->Button1,
                      form->ButtonSettings, form->ListView1,
                      form->ProgressBar2,   form->ProgressBar1,
                      form->RzButtonEdit1};
  order[0]->setFocus();
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), order[i + 1]) << "after " << order[i]->objectName().toStdString();
  }

  // The stored settings reached the component.
  EXPECT_EQ(form->SevenZip1->LZMACompressStrength, TCompressStrength::MAXIMUM);
  EXPECT_TRUE(form->SevenZip1->AddOptions.Has(AddOptsEnum::AddRecurseDirs));
  EXPECT_TRUE(form->SevenZip1->OnListfile);
  EXPECT_FALSE(form->SevenZip1->OnMessage);
}

// The "..." pickers without a mouse: Space on the button Tab reached, or Alt+Down or F4 in the field.
TEST_F(Window, ThePickersAreReachedByTheKeyboard) {
  int folderPicks = 0, savePicks = 0;
  form->SelectFolder = [&](const QString&, const QString&) { return ++folderPicks, QString(); };
  form->ExecuteSaveDialog = [&](TSaveDialog&) { return ++savePicks, false; };
  ShowActive();
  form->RzButtonEdit1->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_EQ(folderPicks, 1);
  QTest::keyClick(form->RzButtonEdit1, Qt::Key_Down, Qt::AltModifier);
  QTest::keyClick(form->RzButtonEdit2, Qt::Key_F4);
  EXPECT_EQ(folderPicks, 2);
  EXPECT_EQ(savePicks, 1);
  QTest::keyClick(form->RzButtonEdit2, Qt::Key_Down);
  EXPECT_EQ(savePicks, 1) << "Down alone is the field's own";
}

TEST_F(Window, SaveDialogForcesTheArchiveExtension) {
  struct Case {
    const char* chosen;
    const char* field;
  };
  const Case cases[] = {
      {"/srv/patch", "/srv/patch.z"},           {"/srv/patch.z", "/srv/patch.z"},
      {"/srv/patch.Z", "/srv/patch.Z.z"},       {"/srv/patch.7z", "/srv/patch.7z.z"},
      {"/srv/v1.2/patch", "/srv/v1.2/patch.z"}, {"C:\\a.b\\patch", "C:\\a.b\\patch.z"},
  };
  for (const Case& c : cases) {
    form->ExecuteSaveDialog = [&](TSaveDialog& d) {
      d.FileName = c.chosen;
      return true;
    };
    form->RzButtonEdit2->Button()->click();
    EXPECT_EQ(form->RzButtonEdit2->text().toStdString(), c.field);
  }
  form->ExecuteSaveDialog = [](TSaveDialog&) { return false; };
  form->RzButtonEdit2->Button()->click();
  EXPECT_EQ(form->RzButtonEdit2->text(), "C:\\a.b\\patch.z") << "a cancelled dialog leaves the field";
}

TEST_F(Window, SaveDialogOpensAtTheArchiveFieldsFolderAndName) {
  QStringList opened;
  form->ExecuteSaveDialog = [&](TSaveDialog& d) {
    opened << d.FileName;
    d.FileName = "/srv/chosen/patch-2.0.z";
    return true;
  };
  form->RzButtonEdit2->setText("/srv/releases/patch-2.1.z");
  form->RzButtonEdit2->Button()->click();
  form->RzButtonEdit2->clear();
  form->RzButtonEdit2->Button()->click();
  EXPECT_EQ(opened, (QStringList{"/srv/releases/patch-2.1.z", "/srv/chosen/patch-2.0.z"}))
      << "an empty field opens at the name chosen last";
}

TEST_F(Window, FolderPickerOpensOnTheTypedFolderAndACancelLeavesTheField) {
  QString title, initial;
  QString answer;
  form->SelectFolder = [&](const QString& t, const QString& i) {
    title = t, initial = i;
    return answer;
  };
  form->RzButtonEdit1->Button()->click();
  EXPECT_EQ(form->RzButtonEdit1->text(), "");
  EXPECT_EQ(title, "请选择帐号路径");
  form->RzButtonEdit1->setText("/srv/typed");
  answer = "/srv/chosen";
  form->RzButtonEdit1->Button()->click();
  EXPECT_EQ(initial, "/srv/typed");
  EXPECT_EQ(form->RzButtonEdit1->text(), "/srv/chosen");
}

TEST_F(Window, PackThroughTheButtonFillsTheListing) {
  form->RzButtonEdit1->setText(QString::fromStdString(source));
  form->RzButtonEdit2->setText(QString::fromStdString(dir / "patch.z"));
  form->btn1->click();
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
  EXPECT_EQ(form->ListView1->topLevelItemCount(), 7);
  EXPECT_EQ(form->btn1->text(), "打包(&G)");
  EXPECT_EQ(form->Label1->text(), "");
  EXPECT_EQ(form->ProgressBar1->value(), 0);
  EXPECT_TRUE(form->LabelOutcome->text().startsWith("打包完成并已校验：7 个文件，压缩包 "))
      << form->LabelOutcome->text().toStdString();
  EXPECT_TRUE(form->LabelOutcome->isVisibleTo(form.get()));
  EXPECT_FALSE(form->Label4->isVisibleTo(form.get())) << "the outcome stands in the current file's place";
  QTreeWidgetItem* row = form->ListView1->topLevelItem(0);
  EXPECT_EQ(row->textAlignment(1) & Qt::AlignRight, Qt::AlignRight);

  // The window's settings, read back: LZMA, not solid, and the methods of 7zz's level 7 for the
  // same files (its dictionary for each file's size).
  const std::string reference = dir / "reference.7z";
  ASSERT_EQ(RunCommand("cd " + ShellQuote(source) + " && 7zz a -t7z -m0=LZMA -mx=7 -ms=off " +
                       ShellQuote(reference) + " . >/dev/null"),
            0);
  std::map<std::string, std::string> expected;
  for (auto& item : ListWith7zz(reference)) expected[item["Path"]] = item["Method"];
  std::map<std::string, std::string> methods;
  for (auto& item : ListWith7zz(dir / "patch.z")) methods[item["Path"]] = item["Method"];
  EXPECT_EQ(methods, expected);
  std::string solid;
  RunCommand("7zz l -slt " + ShellQuote(dir / "patch.z") + " | grep '^Solid = '", &solid);
  EXPECT_EQ(solid, "Solid = -\n");
  EXPECT_TRUE(BsdtarRestores(dir / "patch.z", dir / "restored", source));
}

// A key pair in minisign's format: the secret key (mode 0600, with the password when one is
// given) at dir/release.key, the public key at dir/release.pub; the key's id as minisign shows it.
std::string WriteKeyPair(const TempDir& dir, const char* password) {
  const TSecretKey key = TSecretKey::Generate();
  TSecretBytes bytes(password ? std::strlen(password) : 0);
  if (password) std::copy_n(password, bytes.Capacity(), bytes.Data());
  bytes.SetSize(bytes.Capacity());
  WriteFile(dir / "release.key", SecretKeyFileText(key, password ? &bytes : nullptr));
  EXPECT_EQ(::chmod((dir / "release.key").c_str(), 0600), 0);
  WriteFile(dir / "release.pub", PublicKeyFileText(key.PublicKey()));
  return KeyIdText(key.KeyId());
}

// Without the setting the window signs nothing; once the setting names a key without password, it
// signs what it publishes (minisign verifies it) without asking anything, and says so; without it
// again, the next job signs nothing.
TEST_F(Window, TheSigningKeySettingTurnsSigningOnAndTheOutcomeNamesTheKeyId) {
  const std::string keyId = WriteKeyPair(dir, nullptr);
  int asked = 0;
  form->AskPassword = [&](const QString&, TSecretBytes&) { return ++asked, false; };
  form->RzButtonEdit1->setText(QString::fromStdString(source));
  form->RzButtonEdit2->setText(QString::fromStdString(dir / "patch.z"));
  form->btn1->click();
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
  EXPECT_TRUE(FileExists(dir / "patch.z"));
  EXPECT_FALSE(FileExists(dir / "patch.z.minisig"));
  EXPECT_FALSE(form->LabelOutcome->toolTip().contains("签名")) << form->LabelOutcome->toolTip().toStdString();

  QSettings(QStringLiteral("patchpacker"), QStringLiteral("patchpacker"))
      .setValue(QStringLiteral("SigningKey"), QString::fromStdString(dir / "release.key"));
  form->btn1->click();
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(RunCommand("minisign -Vm " + ShellQuote(dir / "patch.z") + " -p " +
                       ShellQuote(dir / "release.pub") + " >/dev/null 2>&1"),
            0);
  EXPECT_TRUE(form->LabelOutcome->toolTip().startsWith(
      QString::fromStdString("打包完成并已校验，已签名（密钥 ID " + keyId + "）：7 个文件，")))
      << form->LabelOutcome->toolTip().toStdString();
  EXPECT_EQ(FolderNames(dir.Path()),
            "patch\npatch.z\npatch.z.digests\npatch.z.digests.minisig\npatch.z.minisig\nrelease.key\nrelease."
            "pub\n");

  // The setting taken away: the next job signs nothing, and the signatures of the archive it
  // replaces go with its publish (they would fail every check of the new one).
  QSettings(QStringLiteral("patchpacker"), QStringLiteral("patchpacker"))
      .remove(QStringLiteral("SigningKey"));
  form->btn1->click();
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
  EXPECT_TRUE(form->LabelOutcome->toolTip().startsWith("打包完成并已校验：7 个文件，"))
      << form->LabelOutcome->toolTip().toStdString();
  EXPECT_EQ(FolderNames(dir.Path()), "patch\npatch.z\npatch.z.digests\nrelease.key\nrelease.pub\n");
}

// The settings dialog, opened with Alt+S from the button beside the note: its pickers fill the
// fields, OK refuses a value that names nothing (the dialog stays open), and what it keeps the
// next pack uses: signed, only what changed since the previous release, and said so. Cancel keeps
// nothing; a cleared field removes its setting.
TEST_F(Window, TheSettingsDialogKeepsTheReleaseSettingsThatTheNextPackUses) {
  const QRect button = form->ButtonSettings->geometry();
  EXPECT_EQ(button.x(), form->Button1->x());
  EXPECT_FALSE(button.intersects(form->ListView1->geometry()));
  EXPECT_FALSE(button.intersects(form->Label7->geometry()));
  EXPECT_FALSE(button.intersects(form->Button1->geometry()));
  const std::string keyId = WriteKeyPair(dir, nullptr);
  ASSERT_EQ(RunCommand("cp -a " + ShellQuote(source) + " " + ShellQuote(dir / "release-1.3")), 0);
  WriteFile(source + "/readme.txt", "notes of the next release\n");
  form->RzButtonEdit1->setText(QString::fromStdString(source));
  form->RzButtonEdit2->setText(QString::fromStdString(dir / "patch.z"));

  std::function<bool(TSettingsDialog&)> operate;
  int opened = 0;
  form->ExecuteSettingsDialog = [&](TSettingsDialog& dialog) {
    ++opened;
    dialog.show();
    const bool confirmed = operate(dialog);
    dialog.hide();
    return confirmed;
  };
  operate = [&](TSettingsDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "设置");
    EXPECT_EQ(dialog.SigningKeyEdit->text(), "");
    QStringList titles;
    dialog.PickFile = [&](const QString& title, const QString&, const QString&) {
      titles << title;
      return QString::fromStdString(titles.size() == 1 ? dir / "release.key" : dir / "missing.z");
    };
    dialog.PickFolder = [&](const QString& title, const QString&) {
      titles << title;
      return QString::fromStdString(dir / "release-1.3");
    };
    dialog.SigningKeyButton->click();
    dialog.ReuseArchiveButton->click();
    dialog.SinceFolderAction->trigger();
    EXPECT_EQ(titles,
              QStringList({"请选择签名私钥文件", "请选择上一个完整压缩包", "请选择上一版本的文件夹"}));
    dialog.accept();  // the archive to reuse does not exist
    EXPECT_EQ(warnings, QStringList{QString::fromStdString("设置|上一个完整压缩包不存在或不是文件：" +
                                                           dir / "missing.z")});
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << "the dialog stays open";
    dialog.ReuseArchiveEdit->clear();
    dialog.accept();
    return dialog.result() == QDialog::Accepted;
  };
  ShowActive();
  QTest::keyClick(form.get(), Qt::Key_S, Qt::AltModifier);
  QTRY_COMPARE_WITH_TIMEOUT(opened, 1, 10000);
  QSettings stored(QStringLiteral("patchpacker"), QStringLiteral("patchpacker"));
  EXPECT_EQ(stored.value("SigningKey").toString().toStdString(), dir / "release.key");
  EXPECT_EQ(stored.value("SinceRelease").toString().toStdString(), dir / "release-1.3");
  EXPECT_FALSE(stored.contains("ReuseArchive"));

  warnings.clear();
  form->btn1->click();
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
  EXPECT_EQ(ListWith7zz(dir / "patch.z").size(), 1u) << "only the changed file";
  EXPECT_EQ(RunCommand("minisign -Vm " + ShellQuote(dir / "patch.z") + " -p " +
                       ShellQuote(dir / "release.pub") + " >/dev/null 2>&1"),
            0);
  EXPECT_TRUE(form->LabelOutcome->toolTip().startsWith(
      QString::fromStdString("打包完成并已校验，已签名（密钥 ID " + keyId + "）：1 个文件，")))
      << form->LabelOutcome->toolTip().toStdString();
  EXPECT_TRUE(form->LabelOutcome->toolTip().endsWith("未改动的 6 个文件没有打包。"))
      << form->LabelOutcome->toolTip().toStdString();

  // Cancelled: nothing kept. Cleared and confirmed: the settings go.
  operate = [&](TSettingsDialog& dialog) {
    EXPECT_EQ(dialog.SinceReleaseEdit->text().toStdString(), dir / "release-1.3");
    dialog.SigningKeyEdit->clear();
    dialog.reject();
    return dialog.result() == QDialog::Accepted;
  };
  form->ButtonSettings->click();
  stored.sync();
  EXPECT_EQ(stored.value("SigningKey").toString().toStdString(), dir / "release.key");
  operate = [&](TSettingsDialog& dialog) {
    dialog.SigningKeyEdit->clear();
    dialog.SinceReleaseEdit->clear();
    dialog.accept();
    return dialog.result() == QDialog::Accepted;
  };
  form->ButtonSettings->click();
  EXPECT_EQ(opened, 3);
  stored.sync();
  EXPECT_FALSE(stored.contains("SigningKey"));
  EXPECT_FALSE(stored.contains("SinceRelease"));
  EXPECT_EQ(stored.value("SourceFolder").toString().toStdString(), source);
}

// A key with a password: the dialog asks once per run; a wrong password fails that job with
// nothing published and is not kept, so the next job asks again. The key is derived while the
// window goes on handling its events, saying so, with Cancel on its button.
TEST_F(Window, TheKeysPasswordIsAskedOncePerRunAndAWrongOneIsAskedAgain) {
  int ticksWhileDeriving = 0;
  QTimer ticker;
  ticker.setInterval(20);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (form->Label1->toolTip().contains("推导签名私钥") && form->btn1->text() == "取消(&C)" &&
        !form->RzButtonEdit1->isEnabled())
      ++ticksWhileDeriving;
  });
  ticker.start();
  const std::string keyId = WriteKeyPair(dir, "correct horse");
  QSettings(QStringLiteral("patchpacker"), QStringLiteral("patchpacker"))
      .setValue(QStringLiteral("SigningKey"), QString::fromStdString(dir / "release.key"));
  std::vector<std::string> typed = {"wrong", "correct horse"};
  QStringList asked;
  form->AskPassword = [&](const QString& keyFile, TSecretBytes& password) {
    asked << keyFile;
    const std::string text = typed.at(size_t(asked.size() - 1));
    std::copy(text.begin(), text.end(), password.Data());
    password.SetSize(text.size());
    return true;
  };
  form->RzButtonEdit1->setText(QString::fromStdString(source));
  form->RzButtonEdit2->setText(QString::fromStdString(dir / "patch.z"));
  form->btn1->click();
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].startsWith("打包失败|私钥密码错误")) << warnings[0].toStdString();
  EXPECT_EQ(FolderNames(dir.Path()), "patch\nrelease.key\nrelease.pub\n");

  warnings.clear();
  for (int job = 0; job < 2; ++job) {
    form->btn1->click();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    EXPECT_EQ(RunCommand("minisign -Vm " + ShellQuote(dir / "patch.z") + " -p " +
                         ShellQuote(dir / "release.pub") + " >/dev/null 2>&1"),
              0);
    EXPECT_TRUE(
        form->LabelOutcome->toolTip().contains(QString::fromStdString("已签名（密钥 ID " + keyId + "）")))
        << form->LabelOutcome->toolTip().toStdString();
  }
  EXPECT_EQ(asked, QStringList(2, QString::fromStdString(dir / "release.key")));
  EXPECT_GT(ticksWhileDeriving, 0) << "the window's events wait while the key is derived";
}

TEST_F(Window, CancelClickTakesEffectThroughTheProgressPump) {
  form->RzButtonEdit1->setText(QString::fromStdString(SlowFolder()));
  form->RzButtonEdit2->setText(QString::fromStdString(dir / "slow.z"));
  QTimer::singleShot(0, form.get(), [this] { form->btn1->click(); });
  form->btn1->click();
  EXPECT_EQ(form->SevenZip1->ErrCode, 6);
  EXPECT_EQ(form->btn1->text(), "打包(&G)");
  EXPECT_EQ(form->ListView1->topLevelItemCount(), 0);
  EXPECT_EQ(FolderNames(dir.Path()), "patch\nslow\n");
  EXPECT_TRUE(warnings.isEmpty());
  EXPECT_EQ(form->LabelOutcome->text(), "已取消：没有写入压缩包。");
}

TEST_F(Window, AFailureIsToldInChineseWithTheComponentsTextAsDetail) {
  form->RzButtonEdit1->setText(QString::fromStdString(dir / "gone"));
  form->RzButtonEdit2->setText(QString::fromStdString(dir / "patch.z"));
  form->btn1->click();
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_EQ(warnings[0].toStdString(),
            "打包失败|源文件夹不存在，或其中没有可打包的文件。\n路径：" + dir / "gone" +
                "\n请检查源文件路径是否正确、文件夹里是否有文件。\n原来的压缩包（如果有）"
                "保持不变，没有发布新的压缩包。\n\n详细信息（用于报告）：\ncode 10: "
                "No files to add\n" +
                dir / "gone");
  EXPECT_TRUE(form->LabelOutcome->text().startsWith("打包失败：源文件夹不存在"))
      << form->LabelOutcome->text().toStdString();
}

// The listing's columns after the first pack of a window, listing deep paths and more rows than
// the listing shows (a vertical scroll bar), in the C locale (a long date), the American one and
// the Chinese one: nothing but the path is cut, there is no horizontal scroll bar, the path takes
// what is left, and a larger window gives the listing the room while the layout keeps its
// positions at the stored size.
TEST_F(Window, ColumnsFitTheListingThePathTakesWhatIsLeftAndTheListingGrowsWithTheWindow) {
  std::string deep = source;
  for (int level = 0; level < 6; ++level) deep += "/folder-at-level-" + std::to_string(level);
  MakeDirs(deep);
  WriteFile(deep + "/the-file-name.txt", "x");
  MakeDirs(source + "/many");
  for (int f = 0; f < 30; ++f) WriteFile(source + "/many/file-" + std::to_string(f) + ".dat", "x");
  const QLocale before;
  for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                QLocale(QLocale::Chinese, QLocale::China)}) {
    SCOPED_TRACE(locale.name().toStdString());
    QLocale::setDefault(locale);
    TFormMain window;
    window.WarningBox = [this](const QString& text, const QString& title) { warnings << title + "|" + text; };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.RzButtonEdit1->setText(QString::fromStdString(source));
    window.RzButtonEdit2->setText(QString::fromStdString(dir / "deep.z"));
    window.btn1->click();
    ASSERT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    QTreeWidget* list = window.ListView1;
    ASSERT_EQ(list->topLevelItemCount(), 38);
    QApplication::processEvents();  // the view lays its rows out: the vertical scroll bar appears
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    auto expectFitted = [&] {
      int others = 0;
      for (int c = 1; c < 5; ++c) {
        EXPECT_GE(list->columnWidth(c), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c))
            << "column " << c << " cuts its texts";
        EXPECT_GE(list->columnWidth(c), list->header()->sectionSizeHint(c))
            << "column " << c << " cuts its header";
        others += list->columnWidth(c);
      }
      EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
      EXPECT_EQ(list->columnWidth(0), list->viewport()->width() - others) << "the path takes what is left";
    };
    expectFitted();
    const int pathWidth = list->columnWidth(0);
    EXPECT_GT(pathWidth, 130);

    const QPoint label3 = window.Label3->pos();  // its middle where the layout has it
    EXPECT_NEAR(window.Label3->geometry().center().y(), 396 + 6, 1);
    window.resize(900, 600);
    QApplication::processEvents();
    EXPECT_EQ(list->geometry(), QRect(8, 107, 585 + 298, 223 + 179));
    EXPECT_EQ(window.ProgressBar1->geometry(), QRect(79, 390 + 179, 513 + 298, 25));
    EXPECT_EQ(window.Label3->pos(), label3 + QPoint(0, 179));
    EXPECT_EQ(window.btn1->geometry().topLeft(), QPoint(510 + 298, 14));
    EXPECT_EQ(window.RzButtonEdit2->width(), 403 + 298);
    EXPECT_EQ(window.Label7->geometry(), QRect(12, 75, 469, 26)) << "the note stays";
    expectFitted();
    EXPECT_EQ(list->columnWidth(0), pathWidth + 298);

    window.resize(602, 421);
    QApplication::processEvents();
    EXPECT_EQ(list->geometry(), QRect(8, 107, 585, 223));
    EXPECT_EQ(window.ProgressBar1->geometry(), QRect(79, 390, 513, 25));
    EXPECT_EQ(list->columnWidth(0), pathWidth);
  }
  QLocale::setDefault(before);
}

// The current file's name shows every character: an underscore, drawn below the baseline, is not
// cut off by the label's height, whichever of the window's fonts draws the line (a line of the
// Chinese ones behind the layout's is taller): the label holds a whole line, and the ink of a name
// with an underscore stays clear of its edges.
TEST_F(Window, TheCurrentFileLabelShowsUnderscoresWhole) {
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QLabel* label = form->Label1;
  for (const QString& family : label->font().families()) {
    QFont font = label->font();
    font.setFamilies({family});
    EXPECT_GE(label->height(), QFontMetrics(font).height()) << family.toStdString();
  }
  form->SetCurrentFileText(std::string());
  const QImage empty = label->grab().toImage();
  for (const char* name : {"资源包_3.pak", "patch_3.pak"}) {
    form->SetCurrentFileText(name);
    const QImage shown = label->grab().toImage();
    int top = shown.height(), bottom = -1;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x)
        if (shown.pixel(x, y) != empty.pixel(x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
    EXPECT_GT(top, 0) << name << ": its ink meets the label's top edge";
    EXPECT_LT(bottom, shown.height() - 1) << name << ": its ink meets the label's bottom edge";
  }
}

TEST_F(Window, KeyboardAltGPacksAltCCancelsAndAltXExits) {
  ShowActive();
  QTest::keyClicks(form->RzButtonEdit1, QString::fromStdString(source));
  QTest::keyClicks(form->RzButtonEdit2, QString::fromStdString(dir / "keys.z"));
  QTest::keyClick(form.get(), Qt::Key_G, Qt::AltModifier);
  QTRY_COMPARE_WITH_TIMEOUT(form->ListView1->topLevelItemCount(), 7, 120000);

  // Alt+C while packing: the key arrives through the progress pump.
  form->RzButtonEdit1->setText(QString::fromStdString(SlowFolder()));
  form->RzButtonEdit2->setText(QString::fromStdString(dir / "slow.z"));
  bool sawCancelCaption = false;
  auto bound = form->SevenZip1->OnProgress;
  form->SevenZip1->OnProgress = [&](TObject* s, const WideString& n, int64_t a, int64_t f) {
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
  EXPECT_FALSE(FileExists(dir / "slow.z"));

  QTest::keyClick(form.get(), Qt::Key_X, Qt::AltModifier);
  QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 120000);
}

TEST_F(Window, ExitDuringAJobCancelsItAndClosesOnceTheJobHasReturned) {
  ShowActive();
  form->RzButtonEdit1->setText(QString::fromStdString(source));
  form->RzButtonEdit2->setText(QString::fromStdString(dir / "exit.z"));
  WriteFile(dir / "exit.z", "the live patch");
  bool pressed = false;
  bool visibleAfterPress = false;
  auto bound = form->SevenZip1->OnProgress;
  form->SevenZip1->OnProgress = [&](TObject* s, const WideString& n, int64_t a, int64_t f) {
    if (!pressed) {
      pressed = true;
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
  EXPECT_EQ(FolderNames(dir.Path()).find(".partial-"), std::string::npos);
}

TEST_F(Window, TheFieldsOfTheLastRunAreRestoredEvenForAFolderThatIsGone) {
  form->RzButtonEdit1->setText(QString::fromStdString(dir / "gone"));
  form->RzButtonEdit2->setText(QString::fromStdString(dir / "patch.z"));
  form->close();  // the first run ends
  EXPECT_TRUE(FileExists(std::string(qgetenv("XDG_CONFIG_HOME")) + "/patchpacker/patchpacker.conf"));
  TFormMain second;
  EXPECT_EQ(second.RzButtonEdit1->text().toStdString(), dir / "gone");
  EXPECT_EQ(second.RzButtonEdit2->text().toStdString(), dir / "patch.z");
}

TEST_F(Window, DroppedFoldersFillTheSourceFieldAndFilesDroppedOnTheArchiveFieldFillIt) {
  WriteFile(dir / "old.z", "x");
  WriteFile(dir / "notes.txt", "x");
  auto drop = [&](const std::string& path, QWidget* onto) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    const QPointF at = onto->mapTo(form.get(), QPointF(5, 5));
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &dropped);
    return dropped.isAccepted();
  };
  struct Case {
    std::string path;
    QWidget* onto;
    bool accepted;
    std::string source, archive;  // the fields afterwards
  };
  const Case cases[] = {
      {source, form->RzButtonEdit1, true, source, ""},
      {dir.Path(), form->ListView1, true, dir.Path(), ""},  // anywhere on the window
      {dir / "old.z", form->RzButtonEdit2, true, dir.Path(), dir / "old.z"},
      {dir / "notes.txt", form->RzButtonEdit2, true, dir.Path(), dir / "notes.txt.z"},
      {dir / "notes.txt", form->RzButtonEdit1, false, dir.Path(),
       dir / "notes.txt.z"},  // a file is no source
      {source, form->RzButtonEdit2, true, source, dir / "notes.txt.z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drop(c.path, c.onto), c.accepted) << c.path;
    EXPECT_EQ(form->RzButtonEdit1->text().toStdString(), c.source) << c.path;
    EXPECT_EQ(form->RzButtonEdit2->text().toStdString(), c.archive) << c.path;
  }
}

TEST_F(Window, TheListingShowsPathsWithSlashesElidedInTheMiddleWithTheWholePathAsTip) {
  const std::string deep = "a-rather-long-folder-name/another-long-folder-name/and-one-more-folder";
  MakeDirs(source + "/" + deep);
  WriteFile(source + "/" + deep + "/the-file-name.txt", "x");
  form->RzButtonEdit1->setText(QString::fromStdString(source));
  form->RzButtonEdit2->setText(QString::fromStdString(dir / "patch.z"));
  form->btn1->click();
  QTreeWidgetItem* row = nullptr;
  for (int i = 0; i < form->ListView1->topLevelItemCount(); ++i)
    if (form->ListView1->topLevelItem(i)->text(0).endsWith("the-file-name.txt"))
      row = form->ListView1->topLevelItem(i);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(0).toStdString(), deep + "/the-file-name.txt");
  EXPECT_EQ(row->toolTip(0), row->text(0));
  // The path column elides in the middle.
  struct Exposed : TElideMiddleDelegate {
    using TElideMiddleDelegate::initStyleOption;
  };
  ASSERT_NE(dynamic_cast<TElideMiddleDelegate*>(form->ListView1->itemDelegateForColumn(0)), nullptr);
  EXPECT_EQ(form->ListView1->itemDelegateForColumn(4), nullptr) << "the other columns elide as usual";
  Exposed delegate;
  QStyleOptionViewItem option;
  delegate.initStyleOption(&option, form->ListView1->model()->index(0, 0));
  EXPECT_EQ(option.textElideMode, Qt::ElideMiddle);

  const QString label = QString::fromStdString(source + "/" + deep + "/" + deep + "/the-file-name.txt");
  form->SetCurrentFileText(label.toStdString());
  EXPECT_TRUE(form->Label1->text().endsWith("the-file-name.txt")) << form->Label1->text().toStdString();
  EXPECT_TRUE(form->Label1->text().contains(QChar(0x2026))) << "elided in the middle";
  EXPECT_EQ(form->Label1->toolTip(), label);
}

TEST(Translations, AChineseDesktopGetsQtsOwnDialogTextsInChinese) {
  const char* source = "Look in:";
  ASSERT_TRUE(
      InstallQtTranslations(*QCoreApplication::instance(), QLocale(QLocale::Chinese, QLocale::China)));
  const QString text = QCoreApplication::translate("QFileDialog", source);
  EXPECT_NE(text, QString::fromLatin1(source));
  EXPECT_FALSE(InstallQtTranslations(*QCoreApplication::instance(), QLocale(QLocale::Swahili)));
}

TEST(DateTimeText, ShortDateLongTimeAndMidnightWithoutTime) {
  QLocale c = QLocale::c();
  EXPECT_EQ(DefaultDateTimeText(45244.0, c).toStdString(),
            c.toString(QDate(2023, 11, 14), QLocale::ShortFormat).toStdString());
  QString withTime = DefaultDateTimeText(45244.5 + 1.0 / 86400, c);
  EXPECT_TRUE(withTime.endsWith("12:00:01")) << withTime.toStdString();
  QString chinese = DefaultDateTimeText(45244.25, QLocale(QLocale::Chinese, QLocale::China));
  EXPECT_TRUE(chinese.startsWith("2023/11/14")) << chinese.toStdString();
  EXPECT_TRUE(chinese.contains("06:00:00")) << chinese.toStdString();
}

// The listing's time texts: a time within the second just shown reads the same, any other second
// its own; a listing in another locale starts afresh.
TEST_F(Window, EachListedTimeShowsItsOwnSecond) {
  form->setLocale(QLocale::c());
  const double noon = 45244.5, second = 1.0 / 86400;
  const struct {
    double time;
    const char* ends;
  } cases[] = {
      {noon + 0.2 * second, "12:00:00"}, {noon + 0.7 * second, "12:00:00"}, {noon + second, "12:00:01"},
      {noon - 0.5 * second, "11:59:59"}, {noon + second, "12:00:01"},       {noon + 1.0 + second, "12:00:01"},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromStdString(form->DateTimeText(c.time));
    EXPECT_EQ(text, DefaultDateTimeText(c.time, QLocale::c())) << c.time;
    EXPECT_TRUE(text.endsWith(c.ends)) << text.toStdString();
  }
  form->setLocale(QLocale(QLocale::Chinese, QLocale::China));
  form->ClearListing();
  EXPECT_TRUE(QString::fromStdString(form->DateTimeText(noon + 1.0 + second)).startsWith("2023/11/15"));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The window remembers its fields in the user's configuration: these tests keep their own.
  TempDir config;
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path()));
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
