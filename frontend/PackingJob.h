// The packing job behind the Pack/Cancel button: checks the two inputs, packs the folder (the
// component verifies the new archive and publishes it only when it is sound), lists it, tells
// the operator of a failure, and returns the window to idle. The button's caption is the job's
// state; a running flag keeps a second job from starting inside the first while a cancelled
// Add is still returning.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "FailureTexts.h"
#include "PackJob.h"
#include "PackingView.h"
#include "ProgressDisplay.h"
#include "SevenZip.h"
#include "WindowSigning.h"

extern const std::string kPackCaption;    // "打包(&G)": no job runs
extern const std::string kCancelCaption;  // "取消(&C)": a job runs

// How long a job took, as the outcome line says it: "2.4 秒", "3 分 5 秒", "1 小时 2 分".
std::string ElapsedText(std::chrono::milliseconds elapsed);

class TPackingJob {
 public:
  TPackingJob(IPackingView& window, TSevenZip& zip, TProgressDisplay& display)
      : FWindow(window), FZip(zip), FDisplay(display) {}

  // btn1Click.
  void Click();
  bool Running() const { return FRunning; }
  // Cancels a running job, as its Cancel button does.
  void Cancel();
  // Called each time a job has returned (the window closes then if Exit was pressed).
  std::function<void()> OnFinished;

 private:
  void RunJob();
  // Opens the secret key the window's settings name, if any; false (told) when it cannot be used or
  // the job was cancelled while its key was derived. started is reset once a password is given.
  bool OpenSigningKey(std::chrono::steady_clock::time_point& started);
  // Returns a job that ends before packing to idle: the key may have been derived with the job's
  // Cancel button showing, and a Cancel that came as it ended has nothing left to stop.
  void BackToIdle();
  // A failure's outcome line, then its box.
  void ReportFailure(const TFailureReport& report);
  // The outcome line of a job that published and listed its archive.
  void ReportDone(const TPackResult& result, std::chrono::milliseconds elapsed);

  IPackingView& FWindow;
  TSevenZip& FZip;
  TProgressDisplay& FDisplay;
  bool FRunning = false;
  TWindowSigning FSigning;  // the key of the job that signs; its password kept for the run
  bool FSigns = false;      // this job signs what it publishes
};
