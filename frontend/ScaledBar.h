// Maps 64-bit counts onto a progress bar's signed 32-bit range: counts too large for it are
// shifted down together with the maximum, so totals and files of 2 GiB and more stay sound.
#pragma once

#include <cstdint>

class TScaledBar {
 public:
  // The bar's new maximum; a negative maximum counts as 0. The bar's own maximum is never 0: a
  // range of 0 to 0 is Qt's busy indicator, which would run on after the job (an empty file's
  // bar, or one set before the first file) instead of showing an empty bar.
  int32_t SetMaximum(int64_t maximum) {
    FMaximum = maximum < 0 ? 0 : maximum;
    FShift = 0;
    while ((FMaximum >> FShift) > INT32_MAX) ++FShift;
    return FMaximum == 0 ? 1 : int32_t(FMaximum >> FShift);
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
