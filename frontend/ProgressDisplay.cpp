/*
 * Keeps the component's latest reports as pending state (label, file range, overall and file
 * positions) and shows them through the view only from Tick, which runs at most once per Interval.
 * Addfile begins a file and PreProgress begins the job's count; Progress and TestProgress feed
 * TJobProgress and then call Tick. Listfile adds its rows at once and is not throttled. Reset is
 * meant to run before each job, so that counts start over and the first report is shown at once.
 * Bind connects the stored event bindings to these handlers.
 */
#include "ProgressDisplay.h"

using namespace std::placeholders;

namespace {
// Put before the file's name while verifying, so the label tells verifying apart from packing.
const std::string kVerifyPrefix = "校验: ";
}

void TProgressDisplay::Reset() {
  // The zero time point lies far in the past, so the next Tick passes the Interval test at once.
  FLastShown = {};
  FLabel.clear();
  FFileMaximum = 0;
  // -1 never equals the 0 set above, so the first Tick sets the file bar's range, even for an
  // empty file.
  FShownFileMaximum = -1;
  FJob = TJobProgress();
  FPosition[0] = FPosition[1] = 0;
  ListedFiles = 0;
}

// Only records the new file and starts its bar at 0; nothing is shown until the next Progress
// report calls Tick.
void TProgressDisplay::SevenZip1Addfile(TObject*, const WideString& Filename, int64_t Filesize) {
  FLabel = ShownPath(Filename);
  FFileMaximum = Filesize;
  FPosition[1] = 0;
}

void TProgressDisplay::SevenZip1PreProgress(TObject*, int64_t MaxProgress) {
  // Start is called even for a count of 0, but the bar's range is set only for a positive one, so
  // a job with no count leaves the bar's range as it was.
  FJob.Start(MaxProgress);
  if (MaxProgress > 0) FWindow.SetBarMaximum(TBar::Overall, FJob.Total());
}

void TProgressDisplay::SevenZip1Progress(TObject*, const WideString&, int64_t FilePosArc,
                                         int64_t FilePosFile) {
  // The overall position comes from FJob.Done() and not from FilePosArc directly, so that
  // verifying later carries on from where packing ended.
  FJob.Packed(FilePosArc);
  FPosition[0] = FJob.Done();
  FPosition[1] = FilePosFile;
  Tick();
}

void TProgressDisplay::SevenZip1TestProgress(TObject*, const WideString& Filename, int64_t Done,
                                             int64_t Total) {
  // The file's range and position are left as packing last set them; only the label and the
  // overall position change.
  FJob.Verified(Done, Total);
  FLabel = kVerifyPrefix + ShownPath(Filename);
  FPosition[0] = FJob.Done();
  Tick();
}

void TProgressDisplay::Tick() {
  auto now = std::chrono::steady_clock::now();
  // Reports within Interval of the last showing only update the pending state; the latest values
  // are shown by a later call.
  if (now - FLastShown < Interval) return;
  FLastShown = now;
  FWindow.SetCurrentFileText(FLabel);
  // The range is sent only when it changed, so a run of reports for one file costs only the
  // position calls.
  if (FFileMaximum != FShownFileMaximum) {
    FShownFileMaximum = FFileMaximum;
    FWindow.SetBarMaximum(TBar::CurrentFile, FFileMaximum);
  }
  FWindow.SetBarPosition(TBar::Overall, FPosition[0]);
  FWindow.SetBarPosition(TBar::CurrentFile, FPosition[1]);
  // Pumped at the same throttled rate, which is how a Cancel click gets taken while packing.
  FWindow.PumpInput();
}

void TProgressDisplay::SevenZip1Listfile(TObject*, const WideString& Filename, int64_t, int64_t FileSizeU,
                                         int64_t FileSizeP, int64_t Fileattr, int64_t Filecrc,
                                         const WideString&, double FileTime) {
  // Folders are skipped and not counted in ListedFiles.
  if (TSevenZip::IsFolderAttributes(Fileattr)) return;  // the files only
  ++ListedFiles;
  // Columns: name, packed size, unpacked size, CRC, then the date-time in the view's locale.
  FWindow.AddListingRow({ShownPath(Filename), std::to_string(FileSizeP), std::to_string(FileSizeU),
                         CrcText(Filecrc), FWindow.DateTimeText(FileTime)});
}

void TProgressDisplay::SevenZip1ExtractOverwrite(TObject*, const WideString&, bool& DoOverwrite) {
  // Every existing file is overwritten without asking.
  DoOverwrite = true;
}

bool TProgressDisplay::Bind(TSevenZip& zip, const std::string& event, const std::string& handler) {
  // Both names must match: a handler named under a different event is refused, and Bind then
  // returns false, which ApplyStoredSettings treats as an error.
  if (event == "OnListfile" && handler == "SevenZip1Listfile")
    zip.OnListfile =
        std::bind(&TProgressDisplay::SevenZip1Listfile, this, _1, _2, _3, _4, _5, _6, _7, _8, _9);
  else if (event == "OnAddfile" && handler == "SevenZip1Addfile")
    zip.OnAddfile = std::bind(&TProgressDisplay::SevenZip1Addfile, this, _1, _2, _3);
  else if (event == "OnProgress" && handler == "SevenZip1Progress")
    zip.OnProgress = std::bind(&TProgressDisplay::SevenZip1Progress, this, _1, _2, _3, _4);
  else if (event == "OnTestProgress" && handler == "SevenZip1TestProgress")
    zip.OnTestProgress = std::bind(&TProgressDisplay::SevenZip1TestProgress, this, _1, _2, _3, _4);
  else if (event == "OnPreProgress" && handler == "SevenZip1PreProgress")
    zip.OnPreProgress = std::bind(&TProgressDisplay::SevenZip1PreProgress, this, _1, _2);
  else if (event == "OnExtractOverwrite" && handler == "SevenZip1ExtractOverwrite")
    zip.OnExtractOverwrite = std::bind(&TProgressDisplay::SevenZip1ExtractOverwrite, this, _1, _2, _3);
  else
    return false;
  return true;
}
