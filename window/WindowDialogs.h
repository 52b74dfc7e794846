// The Linux window's dialogs, as the window shows them when no test replaces them: the error box,
// the folder and save pickers, and the password box.
#pragma once

#include <QString>
#include <QWidget>

#include "SecretBytes.h"

// The save-file dialog of the window: title and filter from the layout; it remembers the last
// name chosen and opens with it.
struct TSaveDialog {
  QString Title;
  QString Filter;  // "description|pattern"
  QString FileName;
};

// A box with the error icon and one button, in Chinese whatever the desktop's language; its text
// can be selected and copied for a report.
void ShowErrorBox(QWidget* owner, const QString& text, const QString& title);
// The chosen folder, or an empty text.
QString DefaultSelectFolder(QWidget* owner, const QString& title, const QString& initialFolder);
// False when the operator cancels; the chosen name in dialog.FileName otherwise.
bool DefaultSaveDialog(QWidget* owner, TSaveDialog& dialog);
// Asks for a secret key's password into password; false when declined.
bool DefaultAskPassword(QWidget* owner, const QString& keyFile, TSecretBytes& password);
