#include "JobProgress.h"

#include <algorithm>

void TJobProgress::Start(int64_t packTotal) {
  FPackTotal = std::max<int64_t>(packTotal, 0);
  FDone = 0;
  FVerifying = false;
}

void TJobProgress::Packed(int64_t done) {
  FDone = std::max(FDone, std::clamp<int64_t>(done, 0, FPackTotal));
}

void TJobProgress::Verified(int64_t done, int64_t total) {
  FVerifying = true;
  // Nothing left to verify (every item proven otherwise) counts as the stage done.
  const double part = total > 0 ? double(std::clamp<int64_t>(done, 0, total)) / double(total) : 1.0;
  const int64_t position = FPackTotal + int64_t(double(VerifyShare()) * part);
  FDone = std::max(FDone, std::min(position, Total()));
}
