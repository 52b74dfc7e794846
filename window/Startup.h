// Start-up: the application object, the main window with its component, the message loop.
#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;

// Runs the window; a folder given opens it with that folder to pack.
int RunPatchPacker(int argc, char** argv, const QString& folder = QString());
// Loads Qt's own translations for the locale (file dialogs, message-box buttons); false when
// there are none for it.
bool InstallQtTranslations(QCoreApplication& application, const QLocale& locale);
