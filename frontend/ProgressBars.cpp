#include "ProgressBars.h"

#include <algorithm>

std::string OverallBarFormat(int64_t done, int64_t total, std::chrono::milliseconds elapsed) {
  const int64_t shown = std::clamp<int64_t>(done, 0, std::max<int64_t>(total, 0));
  const int percent = total > 0 ? int(double(shown) * 100.0 / double(total)) : 0;
  std::string text = std::to_string(percent) + "%";
  // Told once a second has passed, so the first reports do not give wild figures.
  if (shown > 0 && elapsed >= std::chrono::seconds(1)) {
    const int64_t left = int64_t(double(elapsed.count()) * double(total - shown) / double(shown) / 1000.0);
    const int64_t seconds = left % 60;
    text += "  剩余 " + std::to_string(left / 60) + ":" + (seconds < 10 ? "0" : "") + std::to_string(seconds);
  }
  return text;
}

int32_t TProgressBars::SetMaximum(TBar bar, int64_t maximum) {
  if (bar == TBar::Overall) {
    // A job's whole count, packing and verifying: the time left is estimated from its start.
    FOverall[1] = maximum;
    FOverallStart = std::chrono::steady_clock::now();
  }
  return FBars[int(bar)].SetMaximum(maximum);
}

int32_t TProgressBars::Position(TBar bar, int64_t position) {
  if (bar == TBar::Overall) FOverall[0] = position;
  return FBars[int(bar)].Position(position);
}

std::string TProgressBars::OverallText() const {
  if (FOverall[0] <= 0) return std::string();
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - FOverallStart);
  return OverallBarFormat(FOverall[0], FOverall[1], elapsed);
}
