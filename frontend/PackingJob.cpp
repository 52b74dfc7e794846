#include "PackingJob.h"

#include <cstdio>

#include "Exceptions.h"
#include "FailureTexts.h"
#include "FileSystem.h"
#include "OperatorTexts.h"

const std::string kPackCaption = "打包(&G)";
const std::string kCancelCaption = "取消(&C)";

namespace {
const std::string kWarningTitle = "警告";
const std::string kEmptyInput = "源文件路径或打包文件名不能为空!";
const std::string kFailureTitle = "打包失败";
const std::string kDerivingKeyText = "正在由密码推导签名私钥（需要几秒钟，可以取消）……";

bool Exists(const WideString& path) {
  platform::FileStatus status;
  return platform::StatPath(path, status) == 0;
}

// How a cancelled job ended, with or without a previous archive under the name.
std::string CancelledText(bool previous) {
  return previous ? "已取消：没有发布新的压缩包，原来的压缩包保持不变。" : "已取消：没有写入压缩包。";
}

// Files and folders removed since the previous release, which a patch that is only extracted
// cannot remove: the operator must know.
std::string RemovedText(const TReleaseDiff& diff) {
  if (diff.Removed.empty() && diff.RemovedFolders.empty()) return std::string();
  return "上一版本中的 " + std::to_string(diff.Removed.size()) + " 个文件和 " +
         std::to_string(diff.RemovedFolders.size()) + " 个文件夹已删除，补丁无法删除它们。";
}
}  // namespace

std::string DataSizeText(int64_t bytes) {
  static const char* const kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  const uint64_t magnitude = bytes < 0 ? 0 - uint64_t(bytes) : uint64_t(bytes);
  int power = 0;
  while (power < 6 && (magnitude >> (10 * (power + 1))) != 0) ++power;
  if (power == 0) return std::to_string(bytes) + " bytes";
  char number[64];
  std::snprintf(number, sizeof number, "%.1f", double(bytes) / double(uint64_t(1) << (10 * power)));
  return std::string(number) + " " + kUnits[power - 1];
}

std::string ElapsedText(std::chrono::milliseconds elapsed) {
  const double seconds = double(elapsed.count()) / 1000.0;
  if (seconds < 60) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f 秒", seconds);
    return text;
  }
  const int64_t whole = elapsed.count() / 1000;
  if (whole < 3600) return std::to_string(whole / 60) + " 分 " + std::to_string(whole % 60) + " 秒";
  return std::to_string(whole / 3600) + " 小时 " + std::to_string(whole / 60 % 60) + " 分";
}

void TPackingJob::Cancel() {
  if (!FRunning || FWindow.ButtonCaption() == kPackCaption) return;
  FZip.Cancel();
  FWindow.SetButtonCaption(kPackCaption);
}

void TPackingJob::Click() {
  if (FWindow.ButtonCaption() != kPackCaption) {
    FZip.Cancel();
    FWindow.SetButtonCaption(kPackCaption);
    return;
  }
  if (FRunning) return;  // a cancelled job is still returning
  if (FWindow.SourceFolderText().empty() || FWindow.ArchiveNameText().empty()) {
    FWindow.ShowWarning(kEmptyInput, kWarningTitle);
    return;
  }
  FRunning = true;
  try {
    RunJob();
  } catch (...) {
    FRunning = false;
    throw;
  }
  FRunning = false;
  if (OnFinished) OnFinished();
}

bool TPackingJob::OpenSigningKey(std::chrono::steady_clock::time_point& started) {
  const std::string keyFile = FWindow.SigningKeyFile();
  FSigns = !keyFile.empty();
  if (!FSigns) return true;
  std::string detail;
  const TKeyFault fault = FSigning.Open(
      keyFile,
      [this, &started](const std::string& file, TSecretBytes& password) {
        const bool given = FWindow.AskKeyPassword(file, password);
        started = std::chrono::steady_clock::now();  // the job's time runs from the password on
        return given;
      },
      [this](bool starting) {
        if (starting) {
          // The job has begun: its Cancel button stops the waiting, and the window says why it waits.
          FWindow.SetButtonCaption(kCancelCaption);
          FWindow.SetInputsEnabled(false);
          FWindow.SetCurrentFileText(kDerivingKeyText);
        }
        FWindow.PumpInput();
        return FWindow.ButtonCaption() == kCancelCaption;
      },
      detail);
  if (fault == TKeyFault::None) return true;
  BackToIdle();
  const TPackFailure failure = KeyFailure(fault, ComponentPath(keyFile), detail);
  if (failure.Stage == TPackStage::Cancelled) {
    // Nothing was written; the key goes on being derived for the next job.
    FWindow.ShowOutcome(CancelledText(Exists(ComponentPath(FWindow.ArchiveNameText()))));
    return false;
  }
  const TFailureReport report = JobFailureReport(failure);
  FWindow.ShowOutcome(report.Outcome);
  // Declining the password is the operator's own choice: the outcome line says it, no box.
  if (fault != TKeyFault::NoPassword) FWindow.ShowFailure(report.Text, kFailureTitle, report.Detail);
  return false;
}

void TPackingJob::BackToIdle() {
  FZip.ResetCancel();
  FWindow.SetInputsEnabled(true);
  FWindow.SetCurrentFileText(std::string());
  FWindow.SetButtonCaption(kPackCaption);
}

void TPackingJob::RunJob() {
  FWindow.ShowOutcome(std::string());
  auto started = std::chrono::steady_clock::now();
  // A key that cannot be used fails the job before anything is written.
  if (!OpenSigningKey(started)) return;
  struct DetachSigning {
    TPackingJob& job;
    ~DetachSigning() {
      if (job.FSigns) job.FSigning.Detach(job.FZip);
    }
  } detach{*this};
  if (FSigns) FSigning.Attach(FZip);
  const TPackRequest request{FWindow.SourceFolderText(),         FWindow.ArchiveNameText(),  0,
                             FWindow.ReuseArchiveFile(),         FWindow.SinceReleasePath(), std::string(),
                             FSigns ? &FSigning.Hook() : nullptr};
  TPackJob job(FZip);
  TPackResult result;
  if (!job.CompareWithRelease(request, result)) {
    if (result.Failure.Failed())
      ReportFailure(JobFailureReport(result.Failure));
    else
      FWindow.ShowOutcome("没有打包：与上一版本相比没有新增或改动的文件，原来的压缩包（如果有）保持不变。" +
                          RemovedText(*result.Diff));
    BackToIdle();
    return;
  }
  FWindow.SetButtonCaption(kCancelCaption);
  FWindow.SetInputsEnabled(false);
  FDisplay.Reset();
  job.Pack(request, result);

  // A failed or cancelled Add published nothing: the previous archive stands as it was. Whether
  // the job was cancelled is the component's word, not the button's: an Add that returned 0 has
  // published, however late a Cancel click came.
  const bool cancelled = result.Failure.Stage == TPackStage::Cancelled;
  const bool failed = result.Failure.Failed() && !cancelled;
  TPackFailure listFailure;
  {
    struct CompleteListing {
      IPackingView& window;
      ~CompleteListing() { window.ListingComplete(); }
    } complete{FWindow};
    FWindow.ClearListing();
    if (!failed && !cancelled && FZip.List() < 0) listFailure = ListFailure(FZip);
  }

  // Clicks still queued from the job meet the Cancel caption and cannot start another job; a
  // cancel that comes this late has nothing left to stop.
  FWindow.PumpInput();
  FZip.ResetCancel();
  FWindow.SetInputsEnabled(true);
  FWindow.SetCurrentFileText(std::string());
  FWindow.SetBarPosition(TBar::Overall, 0);
  FWindow.SetBarPosition(TBar::CurrentFile, 0);
  FWindow.SetButtonCaption(kPackCaption);
  if (failed) {
    ReportFailure(JobFailureReport(result.Failure));
  } else if (cancelled) {
    FWindow.ShowOutcome(CancelledText(Exists(FZip.SZFileName)));
  } else if (listFailure.Failed()) {
    ReportFailure(ListFailureReport(listFailure));
  } else {
    ReportDone(result, std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started));
  }
}

void TPackingJob::ReportFailure(const TFailureReport& report) {
  FWindow.ShowOutcome(report.Outcome);
  FWindow.ShowFailure(report.Text, kFailureTitle, report.Detail);
}

void TPackingJob::ReportDone(const TPackResult& result, std::chrono::milliseconds elapsed) {
  std::string done = FZip.VerifyBeforePublish ? "打包完成并已校验" : "打包完成";
  if (FSigns && result.SignedVolumes > 0) done += "，已签名（密钥 ID " + FSigning.KeyId() + "）";
  std::string outcome = done + "：" + std::to_string(result.Files) + " 个文件，压缩包 " +
                        FWindow.SizeText(result.ArchiveBytes) + "，用时 " + ElapsedText(elapsed) + "。";
  if (result.Reused) {
    outcome += "沿用上一个压缩包中的 " + std::to_string(result.Reuse.ReusedFiles) + " 个文件，新压缩 " +
               std::to_string(result.Reuse.CompressedFiles) + " 个文件。";
    if (result.Reuse.NotReusableFiles != 0)
      outcome += "其中 " + std::to_string(result.Reuse.NotReusableFiles) +
                 " 个文件在上一个压缩包中不是本工具的压缩方式，已重新压缩。";
  }
  if (result.Diff) {
    const TReleaseDiff& diff = *result.Diff;
    outcome += "与上一版本相比新增 " + std::to_string(diff.Added.size()) + " 个、改动 " +
               std::to_string(diff.Changed.size()) + " 个文件，未改动的 " +
               std::to_string(diff.UnchangedFiles) + " 个文件没有打包。" + RemovedText(diff);
  }
  FWindow.ShowOutcome(outcome);
}
