#include "ConsoleProgress.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "ProcessConsole.h"

namespace {

// Columns a character takes on a terminal: East Asian wide and full-width characters two.
int Columns(char32_t c) {
  const bool wide =
      (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
      (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
      (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
      (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

// The longest start of text that fits in width columns; its columns in used.
QString FitColumns(const QString& text, int width, int& used) {
  used = 0;
  qsizetype end = 0;
  for (qsizetype i = 0; i < text.size();) {
    char32_t c = text[i].unicode();
    qsizetype units = 1;
    if (text[i].isHighSurrogate() && i + 1 < text.size())
      c = QChar::surrogateToUcs4(text[i], text[i + 1]), units = 2;
    const int columns = Columns(c);
    if (used + columns > width) break;
    used += columns;
    i += units;
    end = i;
  }
  return text.left(end);
}

// A terminal that knows no cursor controls: the line is overwritten with spaces instead.
bool DumbTerminal() {
  const QByteArray term = qgetenv("TERM");
  return term == "dumb";
}

}  // namespace

TConsoleProgress::TConsoleProgress(bool enabled) : FEnabled(enabled), FDumb(DumbTerminal()) {}

void TConsoleProgress::Update(const QString& label, int64_t done, int64_t total) {
  if (!FEnabled) return;
  const auto now = Clock::now();
  if (now - FLastShown < std::chrono::milliseconds(100)) return;
  FLastShown = now;
  if (total > 0) FTotal = total;
  const double seconds = std::chrono::duration<double>(now - FStart).count();
  const double rate = seconds > 0 ? double(done) / seconds : 0;
  // Nothing is estimated until a quarter second of work has been measured.
  const bool measured = seconds >= 0.25 && done > 0;
  QString left = QStringLiteral("--:--");
  if (measured && rate > 0 && FTotal >= done) {
    const int s = int((FTotal - done) / rate);
    left = QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
  }
  const int percent = FTotal > 0 ? int(100 * std::min(done, FTotal) / FTotal) : 0;
  const QString speed = measured ? QStringLiteral("%1").arg(rate / 1e6, 6, 'f', 1) : QStringLiteral("  --.-");
  int used = 0;
  const QString line =
      FitColumns(QStringLiteral("%1% %2 MB/s %3 left  %4").arg(percent, 3).arg(speed, left, label),
                 StandardErrorColumns() - 1, used);
  Show(line, used);
}

void TConsoleProgress::Restart() {
  FStart = Clock::now();
  FLastShown = {};
}

void TConsoleProgress::Show(const QString& line, int columns) {
  if (FDumb)
    std::fprintf(stderr, "\r%s%s", qPrintable(line),
                 std::string(size_t(std::max(0, FColumns - columns)), ' ').c_str());
  else
    std::fprintf(stderr, "\r\033[K%s", qPrintable(line));
  std::fflush(stderr);
  FColumns = columns;
  FShown = true;
}

void TConsoleProgress::Clear() {
  if (!FShown) return;
  if (FDumb)
    std::fprintf(stderr, "\r%s\r", std::string(size_t(FColumns), ' ').c_str());
  else
    std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  FShown = false;
}
