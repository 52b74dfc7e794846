// TMainWindow: the program's window on Windows, native Win32 with common controls 6. A thin view
// of the shared packing job (IPackingView): the two path fields with their "..." pickers,
// Pack/Cancel, Exit and Settings, the red note, the archive listing, the current file, the two progress bars
// and the outcome line, laid out in pixels at 96 DPI and scaled to the monitor's DPI.
//
// The system's headers and the component's cannot meet in one translation unit (the component
// declares its own HRESULT, GUID, FILETIME), so this header names the system's handles by their
// structures only and the job is wired in by TPackingWindow.
#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "PackingView.h"
#include "ProgressBars.h"

struct HWND__;
struct HINSTANCE__;
struct HFONT__;
struct HDROP__;
using THandle = HWND__*;

// The window could not be created: the process has no desktop to show it on (a service, a
// session without one, wine without a display).
class TNoDesktop : public std::runtime_error {
 public:
  TNoDesktop() : std::runtime_error("the window cannot be created") {}
};

class TMainWindow final : public IPackingView {
 public:
  // Creates the window hidden, with the user's remembered fields; throws TNoDesktop when it cannot.
  explicit TMainWindow(HINSTANCE__* instance);
  ~TMainWindow() override;
  TMainWindow(const TMainWindow&) = delete;
  TMainWindow& operator=(const TMainWindow&) = delete;

  THandle Handle() const { return FWindow; }
  // Centres the window on its monitor's work area and shows it.
  void Show(int showCommand);

  // The dialogs, replaceable so the window runs without an operator. SelectFolder returns the
  // chosen folder or an empty text; ExecuteSaveDialog gets the previous name and returns the chosen.
  std::function<std::wstring(const std::wstring& title, const std::wstring& initialFolder)> SelectFolder;
  std::function<bool(std::wstring& fileName)> ExecuteSaveDialog;
  std::function<void(const std::wstring& text, const std::wstring& title)> WarningBox;
  // Asks for a secret key's password into password (UTF-8); false when the operator declines.
  std::function<bool(const std::wstring& keyFile, TSecretBytes& password)> PasswordBox;
  // The file the window remembers its fields and reads its settings from; empty: nothing is kept.
  std::wstring SettingsFile;

  // The job behind the window: btn1's click, whether a job runs, cancelling it (Exit while it runs).
  std::function<void()> OnPackClick;
  std::function<bool()> JobRunning;
  std::function<void()> CancelJob;
  // A job has returned: the columns fit what was listed, and Exit pressed meanwhile closes the window.
  void JobFinished();

  // The controls, for a test that drives the window as an operator would.
  THandle RzButtonEdit1 = nullptr, RzButtonEdit2 = nullptr;  // the path fields
  THandle Browse1 = nullptr, Browse2 = nullptr;              // their "..." buttons
  THandle btn1 = nullptr, Button1 = nullptr;                 // Pack/Cancel, Exit
  THandle ButtonSettings = nullptr;                          // "设置(&S)": the settings dialog
  THandle ListView1 = nullptr, Label1 = nullptr, LabelOutcome = nullptr;
  THandle ProgressBar1 = nullptr, ProgressBar2 = nullptr;

  // IPackingView
  std::string ButtonCaption() const override;
  void SetButtonCaption(const std::string& caption) override;
  std::string SourceFolderText() const override;
  std::string ArchiveNameText() const override;
  void SetInputsEnabled(bool enabled) override;
  void ShowWarning(const std::string& text, const std::string& title) override;
  void ShowFailure(const std::string& text, const std::string& title, const std::string& detail) override;
  void ShowOutcome(const std::string& text) override;
  void ClearListing() override;
  void AddListingRow(const std::vector<std::string>& texts) override;
  void ListingComplete() override;
  void SetCurrentFileText(const std::string& text) override;
  void SetBarMaximum(TBar bar, int64_t maximum) override;
  void SetBarPosition(TBar bar, int64_t position) override;
  void PumpInput() override;
  std::string DateTimeText(double dateTime) const override;
  std::string ReuseArchiveFile() const override;
  std::string SigningKeyFile() const override;
  bool AskKeyPassword(const std::string& keyFile, TSecretBytes& password) override;
  std::string SinceReleasePath() const override;

  // Sizes the listing's columns to what they hold, the name column taking the width that is left.
  void FitListingColumns();
  // The user's remembered fields, and remembering them.
  void RestoreFields();
  void RememberFields() const;

  // Sets up what every window of the program needs (COM for the folder browser, common controls),
  // once, before the first window.
  static void StartUp();
  // Runs the message loop until the window is closed; the program's exit code.
  int RunMessageLoop();
  // A box telling why the program cannot show its window.
  static void ShowStartFailure(const std::string& text);

 private:
  friend struct TWindowProcedures;  // the system's entry points into the window
  void CreateControls();
  // Places every control for the window's DPI and makes its fonts.
  void Layout();
  int Scaled(int pixels) const { return int(int64_t(pixels) * FDpi / 96); }
  void Command(int id);
  void btn1Click();
  void RzButtonEdit1ButtonClick();
  void RzButtonEdit2ButtonClick();
  // Edits the release settings in the settings dialog and keeps them when it is confirmed.
  void ButtonSettingsClick();
  // Folders or files dropped from Explorer (WM_DROPFILES): DroppedItems.h says what they fill.
  void FilesDropped(HDROP__* drop);
  std::string Setting(const char* name) const;
  THandle BarOf(TBar bar) const { return bar == TBar::Overall ? ProgressBar1 : ProgressBar2; }

  HINSTANCE__* FInstance;
  THandle FWindow = nullptr;
  THandle FLabels[6] = {};  // Label5, Label6, Label4, Label2, Label3 and the note Label7
  THandle FNote = nullptr;  // Label7, drawn red
  HFONT__* FFont = nullptr;
  HFONT__* FNoteFont = nullptr;
  unsigned FDpi = 96;
  TProgressBars FBars;
  // What the label and the bars show now: a report that changes none of it draws nothing, since
  // each drawing under wine is a trip to the display (reports are shown 10 times a second).
  std::string FShownFile;
  int32_t FShownPosition[2] = {-1, -1};
  std::string FShownOverallText;
  std::wstring FSaveName;        // the name the save dialog chose last
  bool FCloseRequested = false;  // Exit was pressed while a job ran
  THandle FFocused = nullptr;    // the control that had the keyboard when the window was last deactivated
};
