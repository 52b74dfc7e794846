#include "MainWindow.h"

#include <windows.h>
// windows.h first: the common controls' header uses its types.
#include <commctrl.h>

#include <stdexcept>

#include "ArchiveName.h"
#include "CommonControls.h"
#include "DroppedItems.h"
#include "MainWindowControls.h"
#include "PasswordBox.h"
#include "ReleaseSettings.h"
#include "SettingsDialog.h"
#include "SettingsFile.h"
#include "WideText.h"
#include "WindowDialogs.h"
#include "WindowSettings.h"

namespace {

using namespace main_window;

const wchar_t kWindowClass[] = L"PatchPackerMainWindow";
const wchar_t kTitle[] = L"登陆器补丁打包工具";

std::wstring TextOf(HWND control) {
  std::wstring text(size_t(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(control, text.data(), int(text.size()))));
  return text;
}

}  // namespace

// The system's entry points into the window: its window procedure, and the overall bar's.
struct TWindowProcedures {
  static LRESULT CALLBACK OverallBar(HWND bar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                     DWORD_PTR data) {
    if (message != WM_PAINT) return common_controls::DefSubclass(bar, message, wParam, lParam);
    const auto* self = reinterpret_cast<const TMainWindow*>(data);
    const LRESULT result = common_controls::DefSubclass(bar, message, wParam, lParam);
    const std::wstring text = Widened(self->FBars.OverallText());
    if (text.empty()) return result;
    RECT area;
    GetClientRect(bar, &area);
    HDC dc = GetDC(bar);
    HGDIOBJ previous = SelectObject(dc, self->FFont);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(dc, text.c_str(), int(text.size()), &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, previous);
    ReleaseDC(bar, dc);
    return result;
  }

  static LRESULT CALLBACK Window(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<TMainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      self->FWindow = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(self));
    }
    auto* self = reinterpret_cast<TMainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    // Nothing thrown may cross the system's frames: a failure is told and the window goes on.
    try {
      return Respond(*self, message, wParam, lParam);
    } catch (const std::exception& e) {
      self->ShowWarning(e.what(), "打包失败");
      return 0;
    }
  }

  static LRESULT Respond(TMainWindow& w, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) w.Command(LOWORD(wParam));
        return 0;
      case WM_CTLCOLORSTATIC:
        if (HWND(lParam) == w.FNote) {
          const HDC dc = HDC(wParam);
          SetTextColor(dc, RGB(255, 0, 0));
          SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
          return LRESULT(GetSysColorBrush(COLOR_BTNFACE));
        }
        break;
      case WM_ACTIVATE:
        // As a dialog does: the control that had the keyboard gets it back when the window is
        // active again (after a box, or another program), the first field when none had it.
        if (LOWORD(wParam) == WA_INACTIVE) {
          HWND focused = GetFocus();
          if (focused != nullptr && IsChild(w.FWindow, focused)) w.FFocused = focused;
        } else if (!IsIconic(w.FWindow)) {
          SetFocus(w.FFocused != nullptr && IsWindowEnabled(w.FFocused) ? w.FFocused : w.RzButtonEdit1);
        }
        return 0;
      case WM_DROPFILES:
        w.FilesDropped(reinterpret_cast<HDROP__*>(wParam));
        return 0;
      case WM_DPICHANGED: {
        w.FDpi = HIWORD(wParam);
        w.Layout();
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(w.FWindow, nullptr, suggested->left, suggested->top, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
        w.FitListingColumns();
        return 0;
      }
      case WM_CLOSE:
        w.RememberFields();
        // The window and its component outlive a running job: Exit cancels it, and the window closes
        // once the job has cleaned up and returned.
        if (w.JobRunning && w.JobRunning()) {
          w.FCloseRequested = true;
          w.CancelJob();
          return 0;
        }
        DestroyWindow(w.FWindow);
        return 0;
      case WM_DESTROY:
        SetWindowLongPtrW(w.FWindow, GWLP_USERDATA, 0);
        w.FWindow = nullptr;
        PostQuitMessage(0);
        return 0;
      default:
        break;
    }
    return DefWindowProcW(w.FWindow, message, wParam, lParam);
  }

  // Dispatches one message, taking the dialog keys (Tab, Alt+letter) for the window's controls.
  static void Dispatch(HWND window, MSG& message) {
    if (window != nullptr && IsDialogMessageW(window, &message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
};

TMainWindow::TMainWindow(HINSTANCE__* instance)
    : FInstance(instance != nullptr ? instance : GetModuleHandleW(nullptr)) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = TWindowProcedures::Window;
  windowClass.hInstance = FInstance;
  windowClass.hIcon = LoadIconW(FInstance, MAKEINTRESOURCEW(1));
  windowClass.hIconSm =
      HICON(LoadImageW(FInstance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                       GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);  // fails harmlessly when a second window registers it again
  // Folders dropped from Explorer arrive as WM_DROPFILES (WS_EX_ACCEPTFILES is what DragAcceptFiles sets).
  FWindow =
      CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES, kWindowClass, kTitle, kStyle, CW_USEDEFAULT,
                      CW_USEDEFAULT, kClientWidth, kClientHeight, nullptr, nullptr, FInstance, this);
  if (FWindow == nullptr) throw TNoDesktop();
  FDpi = GetDpiForWindow(FWindow);
  if (FDpi == 0) FDpi = 96;
  CreateControls();
  // The overall bar draws its text (percentage and time left) over what the bar itself paints.
  common_controls::SetSubclass(ProgressBar1, TWindowProcedures::OverallBar, 1, DWORD_PTR(this));
  Layout();

  SelectFolder = [this](const std::wstring& title, const std::wstring& initial) {
    return DefaultSelectFolder(FWindow, title, initial);
  };
  ExecuteSaveDialog = [this](std::wstring& fileName) { return DefaultSaveDialog(FWindow, fileName); };
  WarningBox = [this](const std::wstring& text, const std::wstring& title) {
    MessageBoxW(FWindow, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
  };
  PasswordBox = [this](const std::wstring& keyFile, TSecretBytes& password) {
    return AskPasswordBox(FWindow, FFont, FDpi, keyFile, password);
  };
  SettingsFile = UserSettingsFile();
  RestoreFields();
}

TMainWindow::~TMainWindow() {
  if (FWindow != nullptr) {
    SetWindowLongPtrW(FWindow, GWLP_USERDATA, 0);
    DestroyWindow(FWindow);
  }
  if (FFont != nullptr) DeleteObject(FFont);
  if (FNoteFont != nullptr) DeleteObject(FNoteFont);
}

void TMainWindow::Command(int id) {
  switch (id) {
    case kPackButton:
      btn1Click();
      break;
    case kExitButton:
      SendMessageW(FWindow, WM_CLOSE, 0, 0);
      break;
    case kSourceBrowse:
      RzButtonEdit1ButtonClick();
      break;
    case kArchiveBrowse:
      RzButtonEdit2ButtonClick();
      break;
    case kSettingsButton:
      ButtonSettingsClick();
      break;
    default:
      break;
  }
}

void TMainWindow::btn1Click() {
  if (!JobRunning || !JobRunning()) RememberFields();
  if (OnPackClick) OnPackClick();
}

void TMainWindow::RzButtonEdit1ButtonClick() {
  const std::wstring folder = SelectFolder(L"请选择帐号路径", TextOf(RzButtonEdit1));
  if (!folder.empty()) SetWindowTextW(RzButtonEdit1, folder.c_str());
}

void TMainWindow::RzButtonEdit2ButtonClick() {
  // The dialog opens at the field's name; an empty field keeps the name chosen last.
  const std::wstring field = TextOf(RzButtonEdit2);
  if (!field.empty()) FSaveName = field;
  if (!ExecuteSaveDialog(FSaveName)) return;
  SetWindowTextW(RzButtonEdit2, Widened(WithArchiveExtension(Narrowed(FSaveName))).c_str());
}

void TMainWindow::ButtonSettingsClick() {
  if (SettingsFile.empty() || (JobRunning && JobRunning())) return;
  TWindowSettings settings;
  settings.Parse(ReadSettingsFile(SettingsFile));
  TSettingsDialog dialog(ReadReleaseSettings(settings));
  dialog.WarningBox = WarningBox;
  dialog.PickFolder = SelectFolder;
  if (!dialog.Run(FWindow, FInstance, FFont, FDpi)) return;
  // Read again: the fields may have been remembered meanwhile.
  settings = TWindowSettings();
  settings.Parse(ReadSettingsFile(SettingsFile));
  WriteReleaseSettings(settings, dialog.Values());
  WriteSettingsFile(SettingsFile, settings.Text());
}

void TMainWindow::FilesDropped(HDROP__* drop) {
  const TDroppedItems items = TakeDroppedItems(drop);
  if (JobRunning && JobRunning()) return;  // the fields are locked while a job runs
  RECT field;
  GetWindowRect(RzButtonEdit2, &field);
  MapWindowPoints(nullptr, FWindow, reinterpret_cast<POINT*>(&field), 2);
  const bool overArchiveField = items.InClientArea && PtInRect(&field, POINT{items.X, items.Y});
  const TWideDropChoice choice = ChooseDropTarget(items.Paths, overArchiveField, IsExistingFolder);
  // A drop from Explorer cannot be refused while it is dragged, so a refusal is told where the
  // window tells outcomes, without a box to close.
  if (choice.Target == TDropTarget::None) {
    ShowOutcome("拖入的不是文件夹：源文件路径没有改变。");
    return;
  }
  SetWindowTextW(choice.Target == TDropTarget::SourceField ? RzButtonEdit1 : RzButtonEdit2,
                 choice.Text.c_str());
  ShowOutcome("");  // the last outcome no longer describes the fields
}

void TMainWindow::JobFinished() {
  FitListingColumns();
  if (FCloseRequested) DestroyWindow(FWindow);
}

std::string TMainWindow::Setting(const char* name) const {
  if (SettingsFile.empty()) return std::string();
  TWindowSettings settings;
  settings.Parse(ReadSettingsFile(SettingsFile));
  return settings.Value(name);
}

void TMainWindow::RestoreFields() {
  // A folder that no longer exists is shown all the same: the job reports it.
  SetWindowTextW(RzButtonEdit1, Widened(Setting(kSourceFolderSetting)).c_str());
  SetWindowTextW(RzButtonEdit2, Widened(Setting(kArchiveNameSetting)).c_str());
}

void TMainWindow::RememberFields() const {
  if (SettingsFile.empty()) return;
  TWindowSettings settings;
  settings.Parse(ReadSettingsFile(SettingsFile));
  settings.SetValue(kSourceFolderSetting, SourceFolderText());
  settings.SetValue(kArchiveNameSetting, ArchiveNameText());
  WriteSettingsFile(SettingsFile, settings.Text());
}

std::string TMainWindow::ReuseArchiveFile() const {
  return Setting(kReuseArchiveSetting);
}

std::string TMainWindow::SigningKeyFile() const {
  return Setting(kSigningKeySetting);
}

bool TMainWindow::AskKeyPassword(const std::string& keyFile, TSecretBytes& password) {
  return PasswordBox && PasswordBox(Widened(keyFile), password);
}

std::string TMainWindow::SinceReleasePath() const {
  return Setting(kSinceReleaseSetting);
}

std::string TMainWindow::ButtonCaption() const {
  return Narrowed(TextOf(btn1));
}

void TMainWindow::SetButtonCaption(const std::string& caption) {
  SetWindowTextW(btn1, Widened(caption).c_str());
}

std::string TMainWindow::SourceFolderText() const {
  return Narrowed(TextOf(RzButtonEdit1));
}

std::string TMainWindow::ArchiveNameText() const {
  return Narrowed(TextOf(RzButtonEdit2));
}

void TMainWindow::SetInputsEnabled(bool enabled) {
  // A job uses the settings it started with.
  for (HWND control : {RzButtonEdit1, RzButtonEdit2, Browse1, Browse2, ButtonSettings})
    EnableWindow(control, enabled);
}

void TMainWindow::ShowWarning(const std::string& text, const std::string& title) {
  WarningBox(Widened(text), Widened(title));
}

void TMainWindow::ShowFailure(const std::string& text, const std::string& title, const std::string& detail) {
  WarningBox(Widened(text + "\n\n详细信息（用于报告）：\n" + detail), Widened(title));
}

void TMainWindow::ShowOutcome(const std::string& text) {
  SetWindowTextW(LabelOutcome, Widened(text).c_str());
  ShowWindow(LabelOutcome, text.empty() ? SW_HIDE : SW_SHOWNA);
  ShowWindow(FLabels[2], text.empty() ? SW_SHOWNA : SW_HIDE);
  ShowWindow(Label1, text.empty() ? SW_SHOWNA : SW_HIDE);
}

void TMainWindow::PumpInput() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(int(message.wParam));  // for the message loop once the job has returned
      return;
    }
    TWindowProcedures::Dispatch(FWindow, message);
  }
}

void TMainWindow::StartUp() {
  // Started from the desktop, the program's console is its own: a window needs none.
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
  // The folder browser needs COM in a single-threaded apartment; it stays for the program's life.
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (!common_controls::Initialize(ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS))
    throw std::runtime_error("The common controls library cannot be loaded");
}

int TMainWindow::RunMessageLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) TWindowProcedures::Dispatch(FWindow, message);
  return int(message.wParam);
}

void TMainWindow::ShowStartFailure(const std::string& text) {
  MessageBoxW(nullptr, Widened(text).c_str(), kTitle, MB_OK | MB_ICONERROR);
}
