#include "PackingWindow.h"

#include "MainWindow.h"
#include "PackingJob.h"
#include "ProgressDisplay.h"
#include "SevenZip.h"
#include "StoredSettings.h"

struct TPackingWindow::TParts {
  explicit TParts(HINSTANCE__* instance) : View(instance) {}
  TMainWindow View;
  std::unique_ptr<TSevenZip> SevenZip1 = std::make_unique<TSevenZip>(nullptr);
  TProgressDisplay Display{View};
  TPackingJob Job{View, *SevenZip1, Display};
};

TPackingWindow::TPackingWindow(HINSTANCE__* instance) : FParts(std::make_unique<TParts>(instance)) {
  TParts& parts = *FParts;
  parts.View.SetButtonCaption(kPackCaption);
  parts.View.OnPackClick = [&parts] { parts.Job.Click(); };
  parts.View.JobRunning = [&parts] { return parts.Job.Running(); };
  parts.View.CancelJob = [&parts] { parts.Job.Cancel(); };
  parts.Job.OnFinished = [&parts] { parts.View.JobFinished(); };
  ApplyStoredSettings(*parts.SevenZip1, StoredSettingsText(),
                      [&parts](TSevenZip& zip, const std::string& event, const std::string& handler) {
                        return parts.Display.Bind(zip, event, handler);
                      });
}

TPackingWindow::~TPackingWindow() = default;

TMainWindow& TPackingWindow::View() {
  return FParts->View;
}

void TPackingWindow::SetProgressInterval(std::chrono::milliseconds interval) {
  FParts->Display.Interval = interval;
}

int TPackingWindow::LastErrorCode() const {
  return int(FParts->SevenZip1->ErrCode);
}
