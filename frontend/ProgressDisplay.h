// The component's event handlers of the main window: the current file, the progress within it
// and overall while packing and verifying (pumping input so a Cancel click is taken), and one
// row per archive item while listing. The overall bar counts packing and verifying as stages of
// one job (TJobProgress): it never goes back when verification begins.
//
// Reports arrive far more often than a person can see, thousands per second for small files;
// showing each would cost more than packing them. The handlers keep the latest state and show
// it, and pump input, at most once per Interval: 10 times a second moves the bars smoothly enough
// and takes a Cancel click within a tenth of a second. Each showing costs painting on the packing
// thread and the display server's work besides; at 20 a second the windows' jobs took 6 to 8% longer
// than the command line's pack on two cores, at 10 about half that.
#pragma once

#include <chrono>
#include <string>

#include "JobProgress.h"
#include "OperatorTexts.h"
#include "PackingView.h"
#include "SevenZip.h"

class TProgressDisplay {
 public:
  explicit TProgressDisplay(IPackingView& window) : FWindow(window) {}

  void SevenZip1Addfile(TObject* Sender, const WideString& Filename, int64_t Filesize);
  void SevenZip1PreProgress(TObject* Sender, int64_t MaxProgress);
  void SevenZip1Progress(TObject* Sender, const WideString& Filename, int64_t FilePosArc,
                         int64_t FilePosFile);
  void SevenZip1TestProgress(TObject* Sender, const WideString& Filename, int64_t Done, int64_t Total);
  void SevenZip1Listfile(TObject* Sender, const WideString& Filename, int64_t Fileindex, int64_t FileSizeU,
                         int64_t FileSizeP, int64_t Fileattr, int64_t Filecrc, const WideString& Filemethod,
                         double FileTime);
  void SevenZip1ExtractOverwrite(TObject* Sender, const WideString& FileName, bool& DoOverwrite);

  // Assigns the handler named by a stored event binding; false for an unknown pair.
  bool Bind(TSevenZip& zip, const std::string& event, const std::string& handler);

  // Forgets what was shown, so the next report of a new job shows at once.
  void Reset();

  int ListedFiles = 0;  // rows the listing got since Reset
  std::chrono::milliseconds Interval{100};

 private:
  // Shows the pending state and pumps input once Interval has passed since the last time.
  void Tick();

  IPackingView& FWindow;
  std::chrono::steady_clock::time_point FLastShown{};
  std::string FLabel;        // the current-file text to show
  int64_t FFileMaximum = 0;  // the file bar's range to show
  int64_t FShownFileMaximum = -1;
  TJobProgress FJob;              // packing and verifying as one count: the overall bar's
  int64_t FPosition[2] = {0, 0};  // overall, current file
};
