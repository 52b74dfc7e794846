// The window's layout: its controls, created in tab order, their places at 96 DPI scaled to the
// monitor's DPI, its fonts, the listing's columns, and where the window opens.
#include <windows.h>
// windows.h first: the common controls' header uses its types.
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "MainWindow.h"
#include "MainWindowControls.h"

namespace {

using namespace main_window;

const wchar_t kNote[] =
    L"备注:由于IIS默认不支持xxx.7z文件下载，所以工具生成的压缩包扩展名为xxx.z\r\n"
    L"如果你用7z工具打包的请把压缩包的扩展名改成xxx.z";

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

}  // namespace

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
