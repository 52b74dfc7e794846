/*
 * Builds the release-settings dialog in code and runs it modally. Run fills in the system file
 * picker and error box where no replacement was set, then hands an empty template and the object
 * itself to DialogBoxIndirectParamW. On WM_INITDIALOG, TSettingsProcedure::Dialog stores that
 * object, creates every control scaled to FDpi, and from then on sends button clicks to Command.
 * OK reads the three fields back as UTF-8 and writes FValues only when ReleaseSettingsFault finds
 * nothing, so a cancelled or refused dialog leaves the values it started with. A row's picker and
 * clear ids are one and two above its field's id, and Command relies on that.
 */
#include "SettingsDialog.h"

#include <windows.h>
// windows.h first: the common controls' and dialogs' headers use its types.
#include <commctrl.h>

#include <exception>
#include <iterator>

#include "CommonControls.h"
#include "WideText.h"

namespace {

const wchar_t kTitle[] = L"设置";
const wchar_t kNote[] =
    L"留空表示不签名、不沿用、打包整个文件夹。私钥的密码在打包时询问，不会保存。\r\n"
    L"上一版本可以是发布清单文件或上一版本的文件夹：设置后只打包新增和改动的文件。";
// Client size in 96-DPI pixels, scaled by FDpi in Create; at 144 DPI it becomes 900 by 333.
const int kWidth = 600, kHeight = 222;  // the client area at 96 DPI
// Popup-menu ids, nonzero because TrackPopupMenu with TPM_RETURNCMD gives 0 when the menu is
// dismissed.
const int kManifestChoice = 1, kFolderChoice = 2;

// One setting's row: its label, and the ids of its field, picker and clear button.
struct TRow {
  const wchar_t* Label;
  // The row's field id; its picker is Field + 1 and its clear button Field + 2, following the
  // enum's order (201, 202, 203 for the key).
  int Field;
};
const TRow kRows[] = {{L"签名私钥(&K)：", kSettingsKeyField},
                      {L"沿用的完整压缩包(&R)：", kSettingsReuseField},
                      {L"补丁对照的上一版本(&P)：", kSettingsSinceField}};

// A file dialog's filter, "description\0pattern\0" pairs, its final pair's "\0" kept.
template <size_t N>
std::wstring Filter(const wchar_t (&pairs)[N]) {
  // N counts the literal's own terminator, so N - 1 keeps every embedded "\0" including the last
  // pair's, and c_str adds one more: L"a\0b\0" has N = 5 and yields four characters, ending in the
  // double null the file dialog needs.
  return std::wstring(pairs, N - 1);
}

std::wstring TextOf(HWND control) {
  // One more than the length, for the terminator GetWindowTextW writes; the copied count then
  // trims it away.
  std::wstring text(size_t(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(control, text.data(), int(text.size()))));
  return text;
}

std::wstring DefaultPickFile(HWND owner, const std::wstring& title, const std::wstring& filter,
                             const std::wstring& initial) {
  // Zero-filled, and wcsncpy copies at most size - 1 characters, so a too-long initial path is cut
  // and still ends in a null.
  wchar_t name[32768] = {};
  wcsncpy(name, initial.c_str(), std::size(name) - 1);
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = name;
  dialog.nMaxFile = DWORD(std::size(name));
  dialog.lpstrTitle = title.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_FILEMUSTEXIST;
  // Cancel or failure gives an empty text, which Pick treats as leaving the field unchanged.
  return common_controls::OpenFileName(&dialog) ? std::wstring(name) : std::wstring();
}

}  // namespace

// The system's entry point into the dialog.
struct TSettingsProcedure {
  static INT_PTR CALLBACK Dialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      auto* self = reinterpret_cast<TSettingsDialog*>(lParam);
      self->FDialog = dialog;
      // Messages that arrive before WM_INITDIALOG find DWLP_USER still zero, hence the null check
      // below.
      SetWindowLongPtrW(dialog, DWLP_USER, LONG_PTR(self));
      Create(*self);
      return FALSE;  // the focus is set
    }
    auto* self = reinterpret_cast<TSettingsDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // BN_CLICKED is 0, so the IDOK and IDCANCEL that the dialog manager sends for Enter, Escape
    // and the close box pass too; FALSE leaves every other message to the default dialog handling.
    if (self == nullptr || message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    // Nothing thrown may cross the system's frames.
    try {
      Command(*self, LOWORD(wParam));
    } catch (const std::exception& e) {
      self->WarningBox(Widened(e.what()), kTitle);
    }
    return TRUE;
  }

  // Widened to 64 bits before the product so a large DPI cannot overflow; 28 at 120 DPI gives 35.
  static int Scaled(const TSettingsDialog& d, int pixels) { return int(int64_t(pixels) * d.FDpi / 96); }

  static void Create(TSettingsDialog& d) {
    HINSTANCE instance = HINSTANCE(GetWindowLongPtrW(d.FDialog, GWLP_HINSTANCE));
    auto make = [&](DWORD exStyle, const wchar_t* kind, const wchar_t* text, DWORD style, int id, int left,
                    int top, int width, int height) {
      HWND control = CreateWindowExW(exStyle, kind, text, WS_CHILD | WS_VISIBLE | style, Scaled(d, left),
                                     Scaled(d, top), Scaled(d, width), Scaled(d, height), d.FDialog,
                                     HMENU(INT_PTR(id)), instance, nullptr);
      // FALSE asks for no redraw, since the dialog is not shown yet.
      SendMessageW(control, WM_SETFONT, WPARAM(d.FFont), FALSE);
      return control;
    };
    // Same order as kRows, so values[r] fills row r's field.
    const std::string* values[] = {&d.FValues.SigningKey, &d.FValues.ReuseArchive, &d.FValues.SinceRelease};
    // In tab order: each label before its field, so its letter moves to the field.
    for (int r = 0; r < int(std::size(kRows)); ++r) {
      // Rows are 34 apart, with tops at 14, 48 and 82; each label sits 3 lower to line up with its
      // edit's text.
      const int top = 14 + r * 34;
      make(0, WC_STATICW, kRows[r].Label, SS_LEFT, 0, 12, top + 3, 150, 18);
      make(WS_EX_CLIENTEDGE, WC_EDITW, Widened(*values[r]).c_str(), WS_TABSTOP | ES_AUTOHSCROLL,
           kRows[r].Field, 162, top, 330, 23);
      make(0, WC_BUTTONW, L"...", WS_TABSTOP | BS_PUSHBUTTON, kRows[r].Field + 1, 496, top, 28, 23);
      make(0, WC_BUTTONW, L"清除", WS_TABSTOP | BS_PUSHBUTTON, kRows[r].Field + 2, 530, top, 58, 23);
    }
    // SS_NOPREFIX shows any ampersand in the note as typed rather than as an access key.
    make(0, WC_STATICW, kNote, SS_LEFT | SS_NOPREFIX, 0, 12, 118, 576, 40);
    make(0, WC_BUTTONW, L"确定", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, 428, 180, 75, 25);
    make(0, WC_BUTTONW, L"取消", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, 513, 180, 75, 25);
    SetWindowTextW(d.FDialog, kTitle);
    // Sized for the client area at the window's DPI, centred over the owner.
    RECT frame = {0, 0, Scaled(d, kWidth), Scaled(d, kHeight)};
    // Grows the client rectangle by the caption and frame for this DPI, giving the outer window
    // size.
    AdjustWindowRectExForDpi(&frame, DWORD(GetWindowLongPtrW(d.FDialog, GWL_STYLE)), FALSE,
                             DWORD(GetWindowLongPtrW(d.FDialog, GWL_EXSTYLE)), d.FDpi);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    // Falls back to the whole primary screen when the dialog has no owner.
    RECT owner = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (HWND parent = GetWindow(d.FDialog, GW_OWNER)) GetWindowRect(parent, &owner);
    SetWindowPos(d.FDialog, nullptr, owner.left + (owner.right - owner.left - width) / 2,
                 owner.top + (owner.bottom - owner.top - height) / 2, width, height, SWP_NOZORDER);
    SetFocus(GetDlgItem(d.FDialog, kSettingsKeyField));
  }

  static std::string Field(const TSettingsDialog& d, int id) {
    return Narrowed(TextOf(GetDlgItem(d.FDialog, id)));
  }

  static void Pick(TSettingsDialog& d, int field, const std::wstring& chosen) {
    if (!chosen.empty()) SetDlgItemTextW(d.FDialog, field, chosen.c_str());
  }

  static void Command(TSettingsDialog& d, int id) {
    // A picker opens at what its field holds.
    auto current = [&] { return TextOf(GetDlgItem(d.FDialog, id - 1)); };
    switch (id) {
      case IDOK: {
        const TReleaseSettings values{Field(d, kSettingsKeyField), Field(d, kSettingsReuseField),
                                      Field(d, kSettingsSinceField)};
        // An empty fault means the three values are usable.
        const std::string fault = ReleaseSettingsFault(values);
        if (!fault.empty()) {
          d.WarningBox(Widened(fault), kTitle);  // the dialog stays open for a correction
          return;
        }
        // Copied only now, so a refused or cancelled dialog keeps FValues as they came in.
        d.FValues = values;
        EndDialog(d.FDialog, IDOK);
        return;
      }
      case IDCANCEL:
        EndDialog(d.FDialog, IDCANCEL);
        return;
      case kSettingsKeyClear:
      case kSettingsReuseClear:
      case kSettingsSinceClear:
        // id - 2 is the row's field.
        SetDlgItemTextW(d.FDialog, id - 2, L"");
        return;
      case kSettingsKeyBrowse:
        Pick(d, kSettingsKeyField,
             d.PickFile(L"请选择签名私钥文件", Filter(L"minisign 私钥\0*.key\0所有文件\0*.*\0"), current()));
        return;
      case kSettingsReuseBrowse:
        Pick(d, kSettingsReuseField,
             d.PickFile(L"请选择上一个完整压缩包", Filter(L"7z压缩包(z)\0*.z\0所有文件\0*.*\0"), current()));
        return;
      case kSettingsSinceBrowse: {
        // A manifest file or a release folder: the operator says which.
        HMENU menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, kManifestChoice, L"选择发布清单文件...");
        AppendMenuW(menu, MF_STRING, kFolderChoice, L"选择上一版本的文件夹...");
        RECT button;
        GetWindowRect(GetDlgItem(d.FDialog, id), &button);
        // TPM_RETURNCMD hands back the chosen id, or 0 when the menu is dismissed; with
        // TPM_NONOTIFY no WM_COMMAND reaches the dialog, where ids 1 and 2 would read as IDOK and
        // IDCANCEL.
        const int choice =
            int(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN, button.left,
                               button.bottom, 0, d.FDialog, nullptr));
        DestroyMenu(menu);
        if (choice == kManifestChoice)
          Pick(d, kSettingsSinceField,
               d.PickFile(L"请选择上一版本的发布清单", Filter(L"发布清单\0*.json\0所有文件\0*.*\0"),
                          current()));
        else if (choice == kFolderChoice)
          Pick(d, kSettingsSinceField, d.PickFolder(L"请选择上一版本的文件夹", current()));
        return;
      }
      default:
        return;
    }
  }
};

bool TSettingsDialog::Run(HWND__* owner, HINSTANCE__* instance, HFONT__* font, unsigned dpi) {
  FFont = font;
  // A dpi of 0 is taken as 96, the unscaled size.
  FDpi = dpi == 0 ? 96 : dpi;
  // The defaults capture this and read FDialog when called, which by then holds the handle set at
  // WM_INITDIALOG.
  if (!PickFile)
    PickFile = [this](const std::wstring& title, const std::wstring& filter, const std::wstring& initial) {
      return DefaultPickFile(FDialog, title, filter, initial);
    };
  if (!WarningBox)
    WarningBox = [this](const std::wstring& text, const std::wstring& title) {
      MessageBoxW(FDialog, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
    };
  // An empty template: the controls are made when the dialog starts, at the window's DPI.
  struct {
    // With the header zeroed, cdit is 0, so there are no items, and the three zero WORDs after it
    // mean no menu, the system dialog class and an empty title.
    DLGTEMPLATE Header;
    WORD Menu, Class, Title;
  } dialogTemplate = {};
  dialogTemplate.Header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  dialogTemplate.Header.dwExtendedStyle = WS_EX_DLGMODALFRAME;
  const INT_PTR result = DialogBoxIndirectParamW(instance, &dialogTemplate.Header, owner,
                                                 TSettingsProcedure::Dialog, LPARAM(this));
  // The handle is no longer valid once DialogBoxIndirectParamW returns.
  FDialog = nullptr;
  // DialogBoxIndirectParamW gives -1 when the dialog cannot be made, which comes out false here,
  // as Cancel does.
  return result == IDOK;
}
