// Start-up: the application object, the main window with its component, the message loop.
#pragma once

#include <QLocale>

class QCoreApplication;

int RunPatchPacker(int argc, char** argv);
// Loads Qt's own translations for the locale (file dialogs, message-box buttons); false when
// there are none for it.
bool InstallQtTranslations(QCoreApplication& application, const QLocale& locale);
