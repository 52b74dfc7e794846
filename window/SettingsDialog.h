// The settings dialog (设置) of the Qt window: the release settings (the secret key that signs, the
// previous full archive to reuse, the previous release a patch is made against), each with its
// picker and a clear button, checked when confirmed.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QToolButton>
#include <functional>

#include "ReleaseSettings.h"

class TSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  TSettingsDialog(const TReleaseSettings& values, QWidget* parent = nullptr);

  // The values as the fields hold them, as the bytes of the names.
  TReleaseSettings Values() const;

  // The pickers and the box, replaceable so the dialog runs without an operator: a file (title,
  // filter, initial path) or a folder (title, initial folder); an empty result leaves the field.
  std::function<QString(const QString& title, const QString& filter, const QString& initial)> PickFile;
  std::function<QString(const QString& title, const QString& initial)> PickFolder;
  std::function<void(const QString& text, const QString& title)> WarningBox;

  QLineEdit* SigningKeyEdit = nullptr;
  QLineEdit* ReuseArchiveEdit = nullptr;
  QLineEdit* SinceReleaseEdit = nullptr;
  QToolButton* SigningKeyButton = nullptr;
  QToolButton* ReuseArchiveButton = nullptr;
  QToolButton* SinceReleaseButton = nullptr;  // a menu: a manifest file or a release folder
  QAction* SinceManifestAction = nullptr;
  QAction* SinceFolderAction = nullptr;

 public slots:
  // OK: the values are kept only when each names what it must; otherwise the box says why.
  void accept() override;
};
