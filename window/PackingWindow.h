// What the packing job and the progress handlers need of the main window. The Qt window
// implements it; tests use a fake, so the job's logic runs without a display.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

#include "SecretBytes.h"

enum class TBar { Overall, CurrentFile };  // ProgressBar1, ProgressBar2

class IPackingWindow {
 public:
  virtual ~IPackingWindow() = default;
  virtual QString ButtonCaption() const = 0;
  virtual void SetButtonCaption(const QString& caption) = 0;
  virtual QString SourceFolderText() const = 0;
  virtual QString ArchiveNameText() const = 0;
  // The two path fields and their browse buttons: disabled while a job runs.
  virtual void SetInputsEnabled(bool enabled) = 0;
  // A modal box with the error icon and one OK button.
  virtual void ShowWarning(const QString& text, const QString& title) = 0;
  // The same for a job that failed, with the details for a report below the text.
  virtual void ShowFailure(const QString& text, const QString& title, const QString& detail) = 0;
  // One line saying how the last job ended; empty while a job runs.
  virtual void ShowOutcome(const QString& text) = 0;
  virtual void ClearListing() = 0;
  // A row: the caption, then the sub-texts in column order.
  virtual void AddListingRow(const QStringList& texts) = 0;
  virtual void SetCurrentFileText(const QString& text) = 0;
  virtual void SetBarMaximum(TBar bar, int64_t maximum) = 0;
  virtual void SetBarPosition(TBar bar, int64_t position) = 0;
  // Dispatches all waiting input, clicks included.
  virtual void PumpInput() = 0;
  // A date-time in the locale's default format.
  virtual QString DateTimeText(double dateTime) const = 0;
  // The previous archive the settings name, whose items a pack reuses when a file equals one;
  // empty when every file is compressed.
  virtual QString ReuseArchiveFile() const { return QString(); }
  // The secret key file the settings name; empty when the window does not sign.
  virtual QString SigningKeyFile() const { return QString(); }
  // Asks the operator for the password of keyFile into password; false when declined.
  virtual bool AskKeyPassword(const QString& keyFile, TSecretBytes& password) {
    (void)keyFile;
    (void)password;
    return false;
  }
};
