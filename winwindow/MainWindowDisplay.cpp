// What the window shows of a job: the archive's listing and its dates, the current file, the two bars.
#include <windows.h>
// windows.h first: the common controls' and automation's headers use its types.
#include <commctrl.h>
#include <oleauto.h>

#include <iterator>
#include <utility>

#include "MainWindow.h"
#include "WideText.h"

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
