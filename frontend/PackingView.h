// What the packing job and the progress handlers need of the main window, free of any toolkit:
// each window (Qt on Linux, Win32 on Windows) implements it as a thin view, and tests use a fake,
// so the job's logic runs without a display. Texts are UTF-8; the path fields give the bytes of the
// name as the system has them (UTF-8 on Windows), which ComponentPath turns into the component's form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SecretBytes.h"

enum class TBar { Overall, CurrentFile };  // ProgressBar1, ProgressBar2

// A byte count as the outcome line shows it when the window knows no locale of its own:
// "512 bytes", "1.5 kB", "12.0 MB" (powers of 1024, one decimal).
std::string DataSizeText(int64_t bytes);

class IPackingView {
 public:
  virtual ~IPackingView() = default;
  virtual std::string ButtonCaption() const = 0;
  virtual void SetButtonCaption(const std::string& caption) = 0;
  virtual std::string SourceFolderText() const = 0;
  virtual std::string ArchiveNameText() const = 0;
  // The two path fields and their browse buttons: disabled while a job runs.
  virtual void SetInputsEnabled(bool enabled) = 0;
  // A modal box with the error icon and one OK button.
  virtual void ShowWarning(const std::string& text, const std::string& title) = 0;
  // The same for a job that failed, with the details for a report below the text.
  virtual void ShowFailure(const std::string& text, const std::string& title, const std::string& detail) = 0;
  // One line saying how the last job ended; empty while a job runs.
  virtual void ShowOutcome(const std::string& text) = 0;
  // Empties the listing before the rows of a new archive are added.
  virtual void ClearListing() = 0;
  // A row: the caption, then the sub-texts in column order.
  virtual void AddListingRow(const std::vector<std::string>& texts) = 0;
  // Every row is added: a view that held back drawing the listing while rows came in draws it now.
  virtual void ListingComplete() {}
  virtual void SetCurrentFileText(const std::string& text) = 0;
  virtual void SetBarMaximum(TBar bar, int64_t maximum) = 0;
  virtual void SetBarPosition(TBar bar, int64_t position) = 0;
  // Dispatches all waiting input, clicks included.
  virtual void PumpInput() = 0;
  // A date-time in the locale's default format.
  virtual std::string DateTimeText(double dateTime) const = 0;
  // The size of a published archive in the locale's form.
  virtual std::string SizeText(int64_t bytes) const { return DataSizeText(bytes); }
  // The previous archive the settings name, whose items a pack reuses when a file equals one;
  // empty when every file is compressed.
  virtual std::string ReuseArchiveFile() const { return std::string(); }
  // The previous release (its manifest or its folder) the settings name: a pack then holds only
  // what changed since it. Empty: the whole folder.
  virtual std::string SinceReleasePath() const { return std::string(); }
  // The secret key file the settings name; empty when the window does not sign.
  virtual std::string SigningKeyFile() const { return std::string(); }
  // Asks the operator for the password of keyFile into password; false when declined.
  virtual bool AskKeyPassword(const std::string& keyFile, TSecretBytes& password) {
    (void)keyFile;
    (void)password;
    return false;
  }
};
