// The program's start-up on a Chinese desktop gives Qt's own dialog texts in Chinese: start-up
// itself installs Qt's translations, not only the helper that can.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "Startup.h"
#include "TestSupport.h"

namespace {

bool gApplicationMade = false;
QString gDialogText;

// Runs as start-up makes the application object; once its message loop runs, what Qt's file
// dialog would say is read and the loop ended.
void WatchStartup() {
  gApplicationMade = true;
  QTimer::singleShot(0, QCoreApplication::instance(), [] {
    gDialogText = QCoreApplication::translate("QFileDialog", "Look in:");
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
  EXPECT_EQ(RunPatchPacker(1, argv), 0);
  ASSERT_TRUE(gApplicationMade);
  EXPECT_FALSE(gDialogText.isEmpty());
  EXPECT_NE(gDialogText, QStringLiteral("Look in:")) << "start-up left Qt's dialogs in English";
}
