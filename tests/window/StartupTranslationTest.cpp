// The program's start-up on a Chinese desktop gives Qt's own dialog texts in Chinese: start-up
// itself installs Qt's translations, not only the helper that can. Started with a folder (a folder
// dropped on the program's icon), the window opens with it as the source folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "FrmMain.h"
#include "Startup.h"
#include "TestSupport.h"

namespace {

bool gApplicationMade = false;
QString gDialogText;
QString gSourceFolder;

// Runs as start-up makes the application object; once its message loop runs, what Qt's file
// dialog would say is read and the loop ended.
void WatchStartup() {
  gApplicationMade = true;
  QTimer::singleShot(0, QCoreApplication::instance(), [] {
    gDialogText = QCoreApplication::translate("QFileDialog", "Look in:");
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* form = qobject_cast<TFormMain*>(w)) gSourceFolder = form->RzButtonEdit1->text();
    QCoreApplication::exit(0);
  });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchStartup)

TEST(StartupTranslations, StartUpOnAChineseDesktopInstallsQtsTranslations) {
  TempDir config;
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path()));
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("LC_ALL", "zh_CN.UTF-8");
  qputenv("LANG", "zh_CN.UTF-8");
  qunsetenv("LANGUAGE");
  char name[] = "patchpacker";
  char* argv[] = {name, nullptr};
  const QString dropped = QString::fromStdString(config / "补丁 1.3");
  EXPECT_EQ(RunPatchPacker(1, argv, dropped), 0);
  ASSERT_TRUE(gApplicationMade);
  EXPECT_EQ(gSourceFolder, dropped);
  EXPECT_FALSE(gDialogText.isEmpty());
  EXPECT_NE(gDialogText, QStringLiteral("Look in:")) << "start-up left Qt's dialogs in English";
}
