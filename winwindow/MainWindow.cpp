#include "MainWindow.h"

#include <windows.h>
// windows.h first: the common controls', shell's and automation's headers use its types.
#include <commctrl.h>
#include <oleauto.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "ArchiveName.h"
#include "CommonControls.h"
#include "DroppedItems.h"
#include "PasswordBox.h"
#include "ReleaseSettings.h"
#include "SettingsDialog.h"
#include "SettingsFile.h"
#include "WideText.h"
#include "WindowSettings.h"

namespace {

const wchar_t kWindowClass[] = L"PatchPackerMainWindow";
const wchar_t kTitle[] = L"登陆器补丁打包工具";
const wchar_t kNote[] =
    L"备注:由于IIS默认不支持xxx.7z文件下载，所以工具生成的压缩包扩展名为xxx.z\r\n"
    L"如果你用7z工具打包的请把压缩包的扩展名改成xxx.z";
const int kClientWidth = 602, kClientHeight = 421;  // at 96 DPI
const DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

enum TControlId : int {
  kSourceField = 101,
  kSourceBrowse,
  kArchiveField,
  kArchiveBrowse,
  kPackButton,
  kExitButton,
  kListing,
  kSettingsButton,
};

// A control's place at 96 DPI: left, top, width, height.
struct TPlace {
  int Left, Top, Width, Height;
};
const TPlace kLabel5 = {8, 20, 74, 18}, kField1 = {82, 17, 388, 21}, kBrowse1 = {470, 17, 15, 21},
             kBtn1 = {510, 14, 75, 25}, kLabel6 = {8, 50, 74, 18}, kField2 = {82, 47, 388, 21},
             kBrowse2 = {470, 47, 15, 21}, kButton1 = {510, 46, 75, 25}, kSettings = {510, 76, 75, 25},
             kLabel7 = {12, 75, 469, 32}, kListView1 = {8, 107, 585, 223}, kLabel4 = {16, 340, 60, 18},
             kLabel1 = {79, 340, 516, 18}, kOutcome = {16, 340, 579, 18}, kLabel2 = {15, 368, 60, 18},
             kBar2 = {79, 367, 513, 17}, kLabel3 = {15, 396, 60, 18}, kBar1 = {79, 390, 513, 25};

struct TColumn {
  const wchar_t* Caption;
  int Width;  // at 96 DPI
  int Format;
};
const TColumn kColumns[] = {{L"文件名", 130, LVCFMT_LEFT},
                            {L"大小", 100, LVCFMT_RIGHT},
                            {L"解压后大小", 100, LVCFMT_RIGHT},
                            {L"CRC", 80, LVCFMT_RIGHT},
                            {L"日期", 120, LVCFMT_RIGHT}};

// The Chinese-capable face for the window's texts: the first installed of these, as Windows
// names its UI fonts; Tahoma (with the system's font linking) otherwise.
const wchar_t* const kFaces[] = {L"Microsoft YaHei UI", L"Microsoft YaHei", L"SimSun"};

bool FaceInstalled(const wchar_t* face) {
  LOGFONTW wanted = {};
  wanted.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(
      screen, &wanted,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM flag) -> int {
        *reinterpret_cast<bool*>(flag) = true;
        return 0;
      },
      LPARAM(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

const wchar_t* InterfaceFace() {
  for (const wchar_t* face : kFaces)
    if (FaceInstalled(face)) return face;
  return L"Tahoma";
}

HFONT MakeFont(const wchar_t* face, int height, BYTE charset) {
  return CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

std::wstring TextOf(HWND control) {
  std::wstring text(size_t(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(control, text.data(), int(text.size()))));
  return text;
}

// The folder browser opens on the folder already in the field.
int CALLBACK SelectFolderCallback(HWND browser, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED && data != 0) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

std::wstring DefaultSelectFolder(HWND owner, const std::wstring& title, const std::wstring& initialFolder) {
  BROWSEINFOW browse = {};
  browse.hwndOwner = owner;
  browse.lpszTitle = title.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  browse.lpfn = SelectFolderCallback;
  browse.lParam = initialFolder.empty() ? 0 : LPARAM(initialFolder.c_str());
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse);
  if (item == nullptr) return std::wstring();
  wchar_t path[MAX_PATH] = {};
  const bool named = SHGetPathFromIDListW(item, path);
  CoTaskMemFree(item);
  return named ? std::wstring(path) : std::wstring();
}

bool DefaultSaveDialog(HWND owner, std::wstring& fileName) {
  wchar_t name[32768] = {};
  wcsncpy(name, fileName.c_str(), std::size(name) - 1);
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = L"7z压缩包(z)\0*.z\0";
  dialog.lpstrFile = name;
  dialog.nMaxFile = DWORD(std::size(name));
  dialog.lpstrTitle = L"请选择要保存的压缩包名称";
  // No overwrite question: the job publishes over an existing archive only once the new one is sound.
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!common_controls::SaveFileName(&dialog)) return false;
  fileName = name;
  return true;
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

void TMainWindow::CreateControls() {
  auto make = [this](DWORD exStyle, const wchar_t* kind, const wchar_t* text, DWORD style, int id) {
    return CreateWindowExW(exStyle, kind, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, FWindow,
                           HMENU(INT_PTR(id)), FInstance, nullptr);
  };
  // Created in tab order: the two fields, Pack, Exit, Settings, the listing.
  FLabels[0] = make(0, WC_STATICW, L"源文件路径：", SS_LEFT | SS_NOPREFIX, 0);
  RzButtonEdit1 = make(WS_EX_CLIENTEDGE, WC_EDITW, L"", WS_TABSTOP | ES_AUTOHSCROLL, kSourceField);
  Browse1 = make(0, WC_BUTTONW, L"...", BS_PUSHBUTTON, kSourceBrowse);
  FLabels[1] = make(0, WC_STATICW, L"打包文件名:", SS_LEFT | SS_NOPREFIX, 0);
  RzButtonEdit2 = make(WS_EX_CLIENTEDGE, WC_EDITW, L"", WS_TABSTOP | ES_AUTOHSCROLL, kArchiveField);
  Browse2 = make(0, WC_BUTTONW, L"...", BS_PUSHBUTTON, kArchiveBrowse);
  btn1 = make(0, WC_BUTTONW, L"打包(&G)", WS_TABSTOP | BS_PUSHBUTTON, kPackButton);
  Button1 = make(0, WC_BUTTONW, L"退出(&X)", WS_TABSTOP | BS_PUSHBUTTON, kExitButton);
  ButtonSettings = make(0, WC_BUTTONW, L"设置(&S)", WS_TABSTOP | BS_PUSHBUTTON, kSettingsButton);
  FNote = FLabels[5] = make(0, WC_STATICW, kNote, SS_LEFT | SS_NOPREFIX, 0);
  ListView1 = make(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                   WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER, kListing);
  ListView_SetExtendedListViewStyle(ListView1, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  for (int c = 0; c < int(std::size(kColumns)); ++c) {
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = kColumns[c].Format;
    column.pszText = const_cast<wchar_t*>(kColumns[c].Caption);
    column.cx = kColumns[c].Width;
    SendMessageW(ListView1, LVM_INSERTCOLUMNW, WPARAM(c), LPARAM(&column));
  }
  FLabels[2] = make(0, WC_STATICW, L"文件名:", SS_LEFT | SS_NOPREFIX, 0);
  // A long path is shortened in the middle, so the file name stays in view.
  Label1 = make(0, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, 0);
  LabelOutcome = make(0, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0);
  ShowWindow(LabelOutcome, SW_HIDE);
  FLabels[3] = make(0, WC_STATICW, L"当前文件", SS_LEFT | SS_NOPREFIX, 0);
  ProgressBar2 = make(0, PROGRESS_CLASSW, L"", 0, 0);
  FLabels[4] = make(0, WC_STATICW, L"总体进度", SS_LEFT | SS_NOPREFIX, 0);
  ProgressBar1 = make(0, PROGRESS_CLASSW, L"", 0, 0);
  common_controls::SetSubclass(ProgressBar1, TWindowProcedures::OverallBar, 1, DWORD_PTR(this));
  for (HWND bar : {ProgressBar1, ProgressBar2}) SendMessageW(bar, PBM_SETRANGE32, 0, 100);
}

void TMainWindow::Layout() {
  if (FFont != nullptr) DeleteObject(FFont);
  if (FNoteFont != nullptr) DeleteObject(FNoteFont);
  FFont = MakeFont(InterfaceFace(), Scaled(12), DEFAULT_CHARSET);
  FNoteFont = MakeFont(L"SimSun", Scaled(13), GB2312_CHARSET);
  SendMessageW(FWindow, WM_SETFONT, WPARAM(FFont), FALSE);
  const std::pair<HWND, TPlace> places[] = {
      {FLabels[0], kLabel5},       {RzButtonEdit1, kField1}, {Browse1, kBrowse1},     {btn1, kBtn1},
      {FLabels[1], kLabel6},       {RzButtonEdit2, kField2}, {Browse2, kBrowse2},     {Button1, kButton1},
      {ButtonSettings, kSettings}, {FNote, kLabel7},         {ListView1, kListView1}, {FLabels[2], kLabel4},
      {Label1, kLabel1},           {LabelOutcome, kOutcome}, {FLabels[3], kLabel2},   {ProgressBar2, kBar2},
      {FLabels[4], kLabel3},       {ProgressBar1, kBar1}};
  for (const auto& [control, place] : places) {
    SetWindowPos(control, nullptr, Scaled(place.Left), Scaled(place.Top), Scaled(place.Width),
                 Scaled(place.Height), SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(control, WM_SETFONT, WPARAM(control == FNote ? FNoteFont : FFont), TRUE);
  }
  // The columns at the layout's widths for this DPI; a listing's rows fit them anew (FitListingColumns).
  for (int c = 0; c < int(std::size(kColumns)); ++c)
    SendMessageW(ListView1, LVM_SETCOLUMNWIDTH, WPARAM(c), Scaled(kColumns[c].Width));
  RECT frame = {0, 0, Scaled(kClientWidth), Scaled(kClientHeight)};
  AdjustWindowRectExForDpi(&frame, kStyle, FALSE, WS_EX_CONTROLPARENT, FDpi);
  SetWindowPos(FWindow, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

void TMainWindow::Show(int showCommand) {
  RECT frame;
  GetWindowRect(FWindow, &frame);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(FWindow, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  SetWindowPos(FWindow, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
  ShowWindow(FWindow, showCommand);
  // Typed text goes to the first field from the start (WM_ACTIVATE gives it the keyboard when the
  // window is activated; shown without activation, it is given here).
  if (GetFocus() == nullptr || !IsChild(FWindow, GetFocus())) SetFocus(RzButtonEdit1);
  UpdateWindow(FWindow);
}

// The overall bar draws its text (percentage and time left) over what the bar itself paints.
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

void TMainWindow::ClearListing() {
  // Drawn once when every row is in (ListingComplete): a list view redrawn for each inserted row
  // costs trips to the display for each, which under wine took seconds for a few hundred rows.
  SendMessageW(ListView1, WM_SETREDRAW, FALSE, 0);
  SendMessageW(ListView1, LVM_DELETEALLITEMS, 0, 0);
}

void TMainWindow::ListingComplete() {
  SendMessageW(ListView1, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(ListView1, nullptr, TRUE);
}

void TMainWindow::AddListingRow(const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  std::wstring text = Widened(texts[0]);
  LVITEMW item = {};
  item.mask = LVIF_TEXT;
  item.iItem = int(SendMessageW(ListView1, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = text.data();
  item.iItem = int(SendMessageW(ListView1, LVM_INSERTITEMW, 0, LPARAM(&item)));
  for (size_t c = 1; c < texts.size(); ++c) {
    text = Widened(texts[c]);
    item.iSubItem = int(c);
    item.pszText = text.data();
    SendMessageW(ListView1, LVM_SETITEMTEXTW, WPARAM(item.iItem), LPARAM(&item));
  }
}

void TMainWindow::FitListingColumns() {
  if (SendMessageW(ListView1, LVM_GETITEMCOUNT, 0, 0) == 0) return;  // an empty listing keeps its widths
  int others = 0;
  for (int c = 1; c < int(std::size(kColumns)); ++c) {
    // As wide as the widest text, and never narrower than the layout's width, which fits the caption.
    SendMessageW(ListView1, LVM_SETCOLUMNWIDTH, WPARAM(c), LVSCW_AUTOSIZE);
    const int width =
        std::max(int(SendMessageW(ListView1, LVM_GETCOLUMNWIDTH, WPARAM(c), 0)), Scaled(kColumns[c].Width));
    SendMessageW(ListView1, LVM_SETCOLUMNWIDTH, WPARAM(c), width);
    others += width;
  }
  RECT area;
  GetClientRect(ListView1, &area);
  const int rest = area.right - area.left - others;
  SendMessageW(ListView1, LVM_SETCOLUMNWIDTH, 0, std::max(Scaled(kColumns[0].Width), rest));
}

void TMainWindow::SetCurrentFileText(const std::string& text) {
  if (text == FShownFile) return;
  FShownFile = text;
  SetWindowTextW(Label1, Widened(text).c_str());
}

void TMainWindow::SetBarMaximum(TBar bar, int64_t maximum) {
  SendMessageW(BarOf(bar), PBM_SETRANGE32, 0, FBars.SetMaximum(bar, maximum));
  FShownPosition[int(bar)] = -1;  // the bar may have redrawn its position for the new range
}

void TMainWindow::SetBarPosition(TBar bar, int64_t position) {
  const int32_t shown = FBars.Position(bar, position);
  const bool moved = shown != FShownPosition[int(bar)];
  if (moved) {
    FShownPosition[int(bar)] = shown;
    SendMessageW(BarOf(bar), PBM_SETPOS, WPARAM(shown), 0);
  }
  if (bar != TBar::Overall) return;
  std::string text = FBars.OverallText();
  if (!moved && text == FShownOverallText) return;
  FShownOverallText = std::move(text);
  // The whole bar: OverallBar draws the text over all of it after the bar has painted, so a bar
  // that repainted only the part its move changed would get the text drawn over itself there, which
  // smooth (ClearType) text does not survive.
  InvalidateRect(ProgressBar1, nullptr, FALSE);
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

std::string TMainWindow::DateTimeText(double dateTime) const {
  // The listing's times are in the archive's date form, days since 1899-12-30, local time.
  SYSTEMTIME time;
  if (!VariantTimeToSystemTime(dateTime, &time)) return std::string();
  wchar_t date[128] = {}, clock[128] = {};
  GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, int(std::size(date)),
                  nullptr);
  std::wstring text = date;
  if (time.wHour != 0 || time.wMinute != 0 || time.wSecond != 0) {
    GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &time, nullptr, clock, int(std::size(clock)));
    text += L" ";
    text += clock;
  }
  return Narrowed(text);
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
