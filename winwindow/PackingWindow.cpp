/*
 * Assembles the Win32 view and the packing job in one heap-held TParts and wires them together:
 * the view's pack click, running query and cancel go to the job, and the job's finish calls back
 * into the view.
 */
#include "PackingWindow.h"

#include "MainWindow.h"
#include "WindowPacking.h"

struct TPackingWindow::TParts {
  explicit TParts(HINSTANCE__* instance) : View(instance) {}
  TMainWindow View;
  // Declared after View, so View is already built when Packing is constructed from it.
  TWindowPacking Packing{View};
};

TPackingWindow::TPackingWindow(HINSTANCE__* instance) : FParts(std::make_unique<TParts>(instance)) {
  TParts& parts = *FParts;
  parts.View.SetButtonCaption(kPackCaption);
  TPackingJob& job = parts.Packing.Job;
  parts.View.OnPackClick = [&job] { job.Click(); };
  parts.View.JobRunning = [&job] { return job.Running(); };
  parts.View.CancelJob = [&job] { job.Cancel(); };
  job.OnFinished = [&parts] { parts.View.JobFinished(); };
}

TPackingWindow::~TPackingWindow() = default;

TMainWindow& TPackingWindow::View() {
  return FParts->View;
}

void TPackingWindow::SetProgressInterval(std::chrono::milliseconds interval) {
  FParts->Packing.Display.Interval = interval;
}

int TPackingWindow::LastErrorCode() const {
  return int(FParts->Packing.SevenZip1->ErrCode);
}
