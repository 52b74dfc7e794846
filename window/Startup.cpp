/*
 * Starts the Qt application, loads Qt's own translations for the system locale, creates the main
 * window and runs the event loop. If the window cannot be constructed, the error goes to standard
 * error and, except on the offscreen platform, into a message box, and the exit code is 1.
 */
#include "Startup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <cstdio>

#include "FrmMain.h"

bool InstallQtTranslations(QCoreApplication& application, const QLocale& locale) {
  // Parented to the application so it lives as long as the application does; when loading fails it
  // is deleted at once.
  auto* translator = new QTranslator(&application);
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

int RunPatchPacker(int argc, char** argv, const QString& folder) {
  QApplication application(argc, argv);
  // The dialogs speak the desktop's language, as the window does.
  InstallQtTranslations(application, QLocale::system());
  std::unique_ptr<TFormMain> FormMain;
  try {
    FormMain = std::make_unique<TFormMain>();
  } catch (const std::exception& e) {
    // The window cannot exist without its component: report why and end.
    std::fprintf(stderr, "%s\n", e.what());
    if (QGuiApplication::platformName() != QStringLiteral("offscreen"))
      QMessageBox::critical(nullptr, QStringLiteral("登陆器补丁打包工具"), QString::fromUtf8(e.what()));
    return 1;
  }
  InstallVolumeDialog(*FormMain->SevenZip1, FormMain.get());
  if (!folder.isEmpty()) FormMain->RzButtonEdit1->setText(folder);
  FormMain->show();
  return application.exec();
}
