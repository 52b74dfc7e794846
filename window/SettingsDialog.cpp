/*
 * Builds a grid of three labelled path fields from the release settings, each with a browse
 * button, and returns them through Values as file-system bytes. Every browse button calls PickFile
 * or PickFolder, which the constructor sets to Qt's dialogs, so replacing them changes what each
 * button does. OK runs accept, which checks the values with ReleaseSettingsFault and closes only
 * when that returns an empty text.
 */
#include "SettingsDialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace {

// Decodes stored name bytes with Qt's file-name codec; Bytes below encodes with the same codec.
QString Shown(const std::string& bytes) {
  return QFile::decodeName(QByteArray::fromStdString(bytes));
}

std::string Bytes(const QLineEdit* edit) {
  return QFile::encodeName(edit->text()).toStdString();
}

}  // namespace

TSettingsDialog::TSettingsDialog(const TReleaseSettings& values, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SettingsDialog"));
  setWindowTitle(QStringLiteral("设置"));
  // Both lambdas capture this so the dialog parents each picker; the fields are still null here
  // but are read only when a button is clicked.
  PickFile = [this](const QString& title, const QString& filter, const QString& initial) {
    return QFileDialog::getOpenFileName(this, title, initial, filter);
  };
  PickFolder = [this](const QString& title, const QString& initial) {
    return QFileDialog::getExistingDirectory(this, title, initial, QFileDialog::ShowDirsOnly);
  };

  auto* grid = new QGridLayout(this);
  int row = 0;
  // Each call fills one row at the current index and writes the new widgets through the reference
  // parameters, so the member pointers are set before the connects below use them.
  auto addRow = [&](const QString& label, const std::string& value, QLineEdit*& edit, QToolButton*& button) {
    edit = new QLineEdit(Shown(value), this);
    edit->setClearButtonEnabled(true);  // clears the setting
    edit->setMinimumWidth(380);
    button = new QToolButton(this);
    button->setText(QStringLiteral("..."));
    auto* caption = new QLabel(label, this);
    // The buddy lets the label's &K, &R or &P mnemonic move focus to its field.
    caption->setBuddy(edit);
    grid->addWidget(caption, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(button, row, 2);
    ++row;
  };
  addRow(QStringLiteral("签名私钥(&K)："), values.SigningKey, SigningKeyEdit, SigningKeyButton);
  addRow(QStringLiteral("沿用的完整压缩包(&R)："), values.ReuseArchive, ReuseArchiveEdit, ReuseArchiveButton);
  addRow(QStringLiteral("补丁对照的上一版本(&P)："), values.SinceRelease, SinceReleaseEdit,
         SinceReleaseButton);
  auto* note = new QLabel(QStringLiteral("留空表示不签名、不沿用、打包整个文件夹。私钥的密码在打包时询问，"
                                         "不会保存。\n上一版本可以是发布清单文件或上一版本的文件夹："
                                         "设置后只打包新增和改动的文件。"),
                          this);
  note->setWordWrap(true);
  grid->addWidget(note, row++, 0, 1, 3);

  connect(SigningKeyButton, &QToolButton::clicked, this, [this] {
    const QString chosen =
        PickFile(QStringLiteral("请选择签名私钥文件"), QStringLiteral("minisign 私钥 (*.key);;所有文件 (*)"),
                 SigningKeyEdit->text());
    // An empty result means the picker was cancelled, so the field keeps what it held.
    if (!chosen.isEmpty()) SigningKeyEdit->setText(chosen);
  });
  connect(ReuseArchiveButton, &QToolButton::clicked, this, [this] {
    const QString chosen =
        PickFile(QStringLiteral("请选择上一个完整压缩包"), QStringLiteral("7z压缩包(z) (*.z);;所有文件 (*)"),
                 ReuseArchiveEdit->text());
    if (!chosen.isEmpty()) ReuseArchiveEdit->setText(chosen);
  });
  auto* menu = new QMenu(SinceReleaseButton);
  SinceManifestAction = menu->addAction(QStringLiteral("选择发布清单文件..."), this, [this] {
    const QString chosen =
        PickFile(QStringLiteral("请选择上一版本的发布清单"),
                 QStringLiteral("发布清单 (*.json);;所有文件 (*)"), SinceReleaseEdit->text());
    if (!chosen.isEmpty()) SinceReleaseEdit->setText(chosen);
  });
  SinceFolderAction = menu->addAction(QStringLiteral("选择上一版本的文件夹..."), this, [this] {
    const QString chosen = PickFolder(QStringLiteral("请选择上一版本的文件夹"), SinceReleaseEdit->text());
    if (!chosen.isEmpty()) SinceReleaseEdit->setText(chosen);
  });
  SinceReleaseButton->setMenu(menu);
  // This button has no clicked handler; InstantPopup opens the menu on press, offering either a
  // manifest file or a folder.
  SinceReleaseButton->setPopupMode(QToolButton::InstantPopup);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
  connect(buttons, &QDialogButtonBox::accepted, this, &TSettingsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TSettingsDialog::reject);
  grid->addWidget(buttons, row, 0, 1, 3);
}

TReleaseSettings TSettingsDialog::Values() const {
  return {Bytes(SigningKeyEdit), Bytes(ReuseArchiveEdit), Bytes(SinceReleaseEdit)};
}

void TSettingsDialog::accept() {
  // The values are checked as they would be saved; a non-empty fault keeps the dialog open, and
  // with no WarningBox set the refusal is silent.
  const std::string fault = ReleaseSettingsFault(Values());
  if (!fault.empty()) {
    if (WarningBox) WarningBox(QString::fromStdString(fault), QStringLiteral("设置"));
    return;
  }
  QDialog::accept();
}
