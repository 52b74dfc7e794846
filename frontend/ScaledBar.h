// Maps 64-bit counts onto a progress bar's signed 32-bit range: counts too large for it are
// shifted down together with the maximum, so totals and files of 2 GiB and more stay sound.
#pragma once

#include <cstdint>

class TScaledBar {
 public:
  // The bar's new maximum; a negative maximum counts as 0.
  int32_t SetMaximum(int64_t maximum) {
    FMaximum = maximum < 0 ? 0 : maximum;
    FShift = 0;
    while ((FMaximum >> FShift) > INT32_MAX) ++FShift;
    return int32_t(FMaximum >> FShift);
  }
  // The bar's position for a count, clamped to 0..maximum.
  int32_t Position(int64_t count) const {
    if (count < 0) count = 0;
    if (count > FMaximum) count = FMaximum;
    return int32_t(count >> FShift);
  }

 private:
  int64_t FMaximum = 100;
  int FShift = 0;
};
