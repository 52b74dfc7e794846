// Signing from the window: the setting that names the key, the settings dialog that keeps it with
// the other release settings the next pack uses, and a key's password asked once per run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSettings>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <string>
#include <vector>

#include "FrmMain.h"
#include "KeyFiles.h"
#include "TestSupport.h"
#include "WindowFixture.h"

namespace {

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

}  // namespace
