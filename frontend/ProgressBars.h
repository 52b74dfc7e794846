// The two progress bars as every window shows them: 64-bit counts scaled into a bar's range, and
// the overall bar's text with the time left, estimated over the job (packing and verifying, as
// TJobProgress counts them).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "PackingView.h"
#include "ScaledBar.h"

// The overall bar's text: the percentage and, once it can be told, the time left, as the command
// line shows them ("37%  剩余 1:05").
std::string OverallBarFormat(int64_t done, int64_t total, std::chrono::milliseconds elapsed);

class TProgressBars {
 public:
  // The bar's range as the bar takes it; the overall maximum, set as a job begins, starts its clock.
  int32_t SetMaximum(TBar bar, int64_t maximum);
  // The bar's position as the bar takes it.
  int32_t Position(TBar bar, int64_t position);
  // The overall bar's text for its last position; empty while nothing is done.
  std::string OverallText() const;

 private:
  TScaledBar FBars[2];
  int64_t FOverall[2] = {0, 0};                         // the overall bar's count and maximum, unscaled
  std::chrono::steady_clock::time_point FOverallStart;  // when the overall bar got its maximum
};
