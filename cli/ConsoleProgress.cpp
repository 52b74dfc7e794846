#include "ConsoleProgress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ProcessConsole.h"
#include "StandardText.h"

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

// The code point of the UTF-8 sequence at text[i] and its length in units; the text is valid
// UTF-8 (paths as shown, and the line's own ASCII).
char32_t CodePointAt(const std::string& text, size_t i, size_t& units) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  units = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (i + units > text.size()) units = 1;
  char32_t c = units == 1 ? lead : units == 2 ? lead & 0x1F : units == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t k = 1; k < units; ++k) c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return c;
}

// The longest start of text that fits in width columns; its columns in used.
std::string FitColumns(const std::string& text, int width, int& used) {
  used = 0;
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    size_t units = 1;
    const int columns = Columns(CodePointAt(text, i, units));
    if (used + columns > width) break;
    used += columns;
    i += units;
    end = i;
  }
  return text.substr(0, end);
}

// A terminal that knows no cursor controls: the line is overwritten with spaces instead.
bool DumbTerminal() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strcmp(term, "dumb") == 0;
}

}  // namespace

TConsoleProgress::TConsoleProgress(bool enabled) : FEnabled(enabled), FDumb(DumbTerminal()) {}

void TConsoleProgress::Update(const std::string& label, int64_t done, int64_t total) {
  if (!FEnabled) return;
  const auto now = Clock::now();
  if (now - FLastShown < std::chrono::milliseconds(100)) return;
  FLastShown = now;
  if (total > 0) FTotal = total;
  const double seconds = std::chrono::duration<double>(now - FStart).count();
  const double rate = seconds > 0 ? double(done) / seconds : 0;
  // Nothing is estimated until a quarter second of work has been measured.
  const bool measured = seconds >= 0.25 && done > 0;
  char left[32] = "--:--";
  if (measured && rate > 0 && FTotal >= done) {
    const int s = int((FTotal - done) / rate);
    std::snprintf(left, sizeof left, "%d:%02d", s / 60, s % 60);
  }
  const int percent = FTotal > 0 ? int(100 * std::min(done, FTotal) / FTotal) : 0;
  char figures[96];
  if (measured)
    std::snprintf(figures, sizeof figures, "%3d%% %6.1f MB/s %s left  ", percent, rate / 1e6, left);
  else
    std::snprintf(figures, sizeof figures, "%3d%%   --.- MB/s %s left  ", percent, left);
  int used = 0;
  const std::string line = FitColumns(figures + label, StandardErrorColumns() - 1, used);
  Show(line, used);
}

void TConsoleProgress::Show(const std::string& line, int columns) {
  if (FDumb)
    standard_text::Error("\r" + line + std::string(size_t(std::max(0, FColumns - columns)), ' '));
  else
    standard_text::Error("\r\033[K" + line);
  FColumns = columns;
  FShown = true;
}

void TConsoleProgress::Clear() {
  if (!FShown) return;
  if (FDumb)
    standard_text::Error("\r" + std::string(size_t(FColumns), ' ') + "\r");
  else
    standard_text::Error("\r\033[K");
  FShown = false;
}
