// The settings dialog (设置) of the Win32 window: the release settings (the secret key that signs,
// the previous full archive to reuse, the previous release a patch is made against), each with its
// "..." picker and a clear button, checked when confirmed. A modal dialog built in code.
#pragma once

#include <functional>
#include <string>

#include "ReleaseSettings.h"

struct HWND__;
struct HINSTANCE__;
struct HFONT__;

// The dialog's controls, for a test that drives it as an operator would (OK and Cancel are the
// system's IDOK and IDCANCEL).
enum TSettingsControl : int {
  kSettingsKeyField = 201,
  kSettingsKeyBrowse,
  kSettingsKeyClear,
  kSettingsReuseField,
  kSettingsReuseBrowse,
  kSettingsReuseClear,
  kSettingsSinceField,
  kSettingsSinceBrowse,
  kSettingsSinceClear,
};

class TSettingsDialog final {
 public:
  explicit TSettingsDialog(const TReleaseSettings& values) : FValues(values) {}
  TSettingsDialog(const TSettingsDialog&) = delete;
  TSettingsDialog& operator=(const TSettingsDialog&) = delete;

  // Shows the dialog over owner until it is closed; true when it was confirmed with values that can
  // be used (Values). font is the window's, dpi its monitor's.
  bool Run(HWND__* owner, HINSTANCE__* instance, HFONT__* font, unsigned dpi);
  const TReleaseSettings& Values() const { return FValues; }

  // The pickers and the box, replaceable so the dialog runs without an operator: a file (title,
  // filter as "description\0pattern\0", initial path) or a folder (title, initial folder); an
  // empty result leaves the field. Unset pickers use the system's dialogs.
  std::function<std::wstring(const std::wstring& title, const std::wstring& filter,
                             const std::wstring& initial)>
      PickFile;
  std::function<std::wstring(const std::wstring& title, const std::wstring& initial)> PickFolder;
  std::function<void(const std::wstring& text, const std::wstring& title)> WarningBox;

 private:
  friend struct TSettingsProcedure;  // the system's entry point into the dialog
  TReleaseSettings FValues;
  HWND__* FDialog = nullptr;
  HFONT__* FFont = nullptr;
  unsigned FDpi = 96;
};
