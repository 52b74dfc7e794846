#include "ConsoleProgress.h"

#include <algorithm>
#include <cstdio>

#include "Console.h"

void TConsoleProgress::Update(const QString& label, int64_t done, int64_t total) {
  if (!FEnabled) return;
  const auto now = Clock::now();
  if (now - FLastShown < std::chrono::milliseconds(100)) return;
  FLastShown = now;
  if (total > 0) FTotal = total;
  const double seconds = std::chrono::duration<double>(now - FStart).count();
  const double rate = seconds > 0 ? double(done) / seconds : 0;
  QString left = QStringLiteral("--:--");
  if (rate > 0 && FTotal >= done) {
    const int s = int((FTotal - done) / rate);
    left = QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
  }
  const int percent = FTotal > 0 ? int(100 * std::min(done, FTotal) / FTotal) : 0;
  QString line =
      QStringLiteral("%1% %2 MB/s %3 left  %4").arg(percent, 3).arg(rate / 1e6, 6, 'f', 1).arg(left, label);
  const int width = StandardErrorColumns() - 1;
  if (line.size() > width) line = line.left(width);
  std::fprintf(stderr, "\r\033[K%s", qPrintable(line));
  std::fflush(stderr);
  FShown = true;
}

void TConsoleProgress::Restart() {
  FStart = Clock::now();
  FLastShown = {};
}

void TConsoleProgress::Clear() {
  if (!FShown) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  FShown = false;
}
