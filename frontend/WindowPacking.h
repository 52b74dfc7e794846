// The component, its progress display and the packing job of a window, assembled once for both
// windows (Qt on Linux, Win32 on Windows): SevenZip1 bound from the program's resources with its
// stored settings, whose event bindings name the display's handlers, and the job over the view.
#pragma once

#include <memory>

#include "PackingJob.h"
#include "PackingView.h"
#include "ProgressDisplay.h"
#include "SevenZip.h"

struct TWindowPacking {
  // Throws when the library cannot be bound or a stored setting cannot be applied. The view is
  // only kept: it may still be under construction.
  explicit TWindowPacking(IPackingView& view);

  std::unique_ptr<TSevenZip> SevenZip1;
  TProgressDisplay Display;
  TPackingJob Job;
};
