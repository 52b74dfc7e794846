#include "WindowDialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "PasswordBoxTexts.h"

// A box with the error icon and one button, in Chinese whatever the desktop's language; its text
// can be selected and copied for a report.
void ShowErrorBox(QWidget* owner, const QString& text, const QString& title) {
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, owner);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
}

QString DefaultSelectFolder(QWidget* owner, const QString& title, const QString& initialFolder) {
  // An empty or missing initial folder leaves the dialog's own choice.
  return QFileDialog::getExistingDirectory(owner, title, initialFolder, QFileDialog::ShowDirsOnly);
}

bool DefaultSaveDialog(QWidget* owner, TSaveDialog& dialog) {
  QStringList filter = dialog.Filter.split(u'|');
  QString qtFilter = filter.value(0) + " (" + filter.value(1) + ")";
  QString chosen = QFileDialog::getSaveFileName(owner, dialog.Title, dialog.FileName, qtFilter, nullptr,
                                                QFileDialog::DontConfirmOverwrite);
  if (chosen.isEmpty()) return false;
  dialog.FileName = chosen;
  return true;
}

// Asks for a secret key's password in a box that does not show it. The text is copied into the
// wiped buffer and Qt's copies are overwritten as far as the dialog allows.
bool DefaultAskPassword(QWidget* owner, const QString& keyFile, TSecretBytes& password) {
  QInputDialog dialog(owner);
  dialog.setWindowTitle(QString::fromUtf8(kPasswordBoxTitle));
  dialog.setLabelText(QString::fromUtf8(kPasswordBoxPrompt) + QLatin1Char('\n') + keyFile);
  dialog.setTextEchoMode(QLineEdit::Password);
  dialog.setOkButtonText(QString::fromUtf8(kPasswordBoxOk));
  dialog.setCancelButtonText(QString::fromUtf8(kPasswordBoxCancel));
  if (dialog.exec() != QDialog::Accepted) return false;
  QString text = dialog.textValue();
  dialog.setTextValue(QString());
  QByteArray utf8 = text.toUtf8();
  // A password longer than any key's stays empty and is told as a wrong one.
  const size_t size = size_t(utf8.size()) <= password.Capacity() ? size_t(utf8.size()) : 0;
  std::copy_n(utf8.cbegin(), size, password.Data());
  password.SetSize(size);
  utf8.fill('\0');
  text.fill(QChar(u'\0'));
  return true;
}
