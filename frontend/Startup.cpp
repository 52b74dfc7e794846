/*
 * Builds the application object, then the main window, and runs the message loop until it ends.
 */
#include "Startup.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "FrmMain.h"
#include "StreamReader.h"

int RunPatchPacker(int argc, char** argv) {
  QApplication application(argc, argv);
  std::unique_ptr<TFormMain> FormMain;
  try {
    // The window is built inside try, so a missing component ends the program with status 1.
    FormMain = std::make_unique<TFormMain>();
  } catch (const std::exception& e) {
    // The window cannot exist without its component: report why and end.
    std::fprintf(stderr, "%s\n", e.what());
    // The box is skipped on the offscreen platform, where no one can see it; the text still
    // reaches stderr.
    if (QGuiApplication::platformName() != QStringLiteral("offscreen"))
      QMessageBox::critical(nullptr, QStringLiteral("登陆器补丁打包工具"), QString::fromUtf8(e.what()));
    return 1;
  }
  InstallVolumeDialog(FormMain.get());
  FormMain->show();
  int status = application.exec();
  // The hook is cleared while FormMain still exists, since FormMain is destroyed only when the
  // function returns.
  SetSelectVolumeHook(nullptr);
  return status;
}
