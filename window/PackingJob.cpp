/*
 * Runs one pack through the component FZip and reports it through the window FWindow. The Pack
 * button's caption is the job's state: Click starts a job only while it reads kPackCaption, and
 * treats any other caption as a cancel. RunJob opens the signing key, attaches signing, wraps the
 * component's OnMessage handler, sets up and runs Add, lists the archive after a success, restores
 * the controls and then reports exactly one outcome. FRunning keeps a second job from starting
 * while one is still returning.
 */
#include "PackingJob.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "Exceptions.h"
#include "FailureTexts.h"
#include "Messages.h"
#include "PackingJobSetup.h"
#include "WindowPaths.h"

// While the button shows this caption, no job runs or the running one was cancelled;
// kCancelCaption means a job is under way.
const QString kPackCaption = QStringLiteral("打包(&G)");
const QString kCancelCaption = QStringLiteral("取消(&C)");

namespace {
const QString kWarningTitle = QStringLiteral("警告");
const QString kEmptyInput = QStringLiteral("源文件路径或打包文件名不能为空!");
const QString kFailureTitle = QStringLiteral("打包失败");

// Goes through the component's system byte form of the path, decoded as Qt decodes file names.
QString LocalPath(const WideString& path) {
  return QFile::decodeName(QByteArray::fromStdString(TSevenZip::PathToSystem(path)));
}
}  // namespace

// For example, 12345 ms gives "12.3 秒", 75500 ms gives "1 分 15 秒", and 3725000 ms (3725 whole
// seconds) gives "1 小时 2 分".
QString ElapsedText(std::chrono::milliseconds elapsed) {
  const double seconds = double(elapsed.count()) / 1000.0;
  if (seconds < 60) return QStringLiteral("%1 秒").arg(seconds, 0, 'f', 1);
  const int64_t whole = elapsed.count() / 1000;
  if (whole < 3600) return QStringLiteral("%1 分 %2 秒").arg(whole / 60).arg(whole % 60);
  return QStringLiteral("%1 小时 %2 分").arg(whole / 3600).arg(whole / 60 % 60);
}

// Does nothing when no job runs or the caption already reads Pack. Otherwise it stops the
// component and restores the caption, which RunJob later reads as the sign of a cancel.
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
  if (FWindow.SourceFolderText().isEmpty() || FWindow.ArchiveNameText().isEmpty()) {
    FWindow.ShowWarning(kEmptyInput, kWarningTitle);
    return;
  }
  // FRunning is cleared whether RunJob returns or throws, so the window can start another job
  // afterwards; OnFinished is called only on a normal return.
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

bool TPackingJob::OpenSigningKey() {
  const QString keyFile = FWindow.SigningKeyFile();
  // FSigns tells RunJob's cleanup and the reports whether this job signs.
  FSigns = !keyFile.isEmpty();
  if (!FSigns) return true;
  std::string detail;
  const TKeyFault fault = FSigning.Open(
      keyFile,
      [this](const QString& file, TSecretBytes& password) { return FWindow.AskKeyPassword(file, password); },
      detail);
  if (fault == TKeyFault::None) return true;
  const TFailureReport report = SigningKeyFailureReport(fault, keyFile, QString::fromStdString(detail));
  FWindow.ShowOutcome(report.Outcome);
  // Declining the password is the operator's own choice: the outcome line says it, no box.
  if (fault != TKeyFault::NoPassword) FWindow.ShowFailure(report.Text, kFailureTitle, report.Detail);
  return false;
}

void TPackingJob::RunJob() {
  FWindow.ShowOutcome(QString());
  // A key that cannot be used fails the job before anything is written.
  if (!OpenSigningKey()) return;
  // The destructor detaches signing on every way out of RunJob from here on, a thrown exception
  // included.
  struct DetachSigning {
    TPackingJob& job;
    ~DetachSigning() {
      if (job.FSigns) job.FSigning.Detach(job.FZip);
    }
  } detach{*this};
  if (FSigns) FSigning.Attach(FZip);
  const auto started = std::chrono::steady_clock::now();
  FWindow.SetButtonCaption(kCancelCaption);
  FWindow.SetInputsEnabled(false);
  // The name each message concerns (an entry that cannot be packed, the item that failed the
  // check), for the warning; the component's own handler, if any, still hears it.
  struct RestoreOnMessage {
    TSevenZip& zip;
    T7zMessageEvent saved;
    ~RestoreOnMessage() { zip.OnMessage = saved; }
  } restore{FZip, FZip.OnMessage};
  // Cleared so that a failure report never names an item from an earlier job.
  FMessageName.clear();
  FZip.OnMessage = [this, saved = restore.saved](TObject* sender, int code, const std::string& text,
                                                 const WideString& name) {
    FMessageName = name;
    if (saved) saved(sender, code, text, name);
  };
  const QString reuse = FWindow.ReuseArchiveFile();
  const WideString source = WindowComponentPath(FWindow.SourceFolderText());
  SetUpPackingJob(FZip, {source, WindowComponentPath(FWindow.ArchiveNameText()), 0,
                         reuse.isEmpty() ? WideString() : WindowComponentPath(reuse)});
  // Cleared for the same reason, since ReportFailure names the last added file.
  FDisplay.LastAddedFile.clear();
  FDisplay.Reset();

  int32_t result = -1;
  bool raised = false;
  try {
    result = FZip.Add();
  } catch (const std::exception&) {
    raised = true;  // the archive file could not be created
  }
  // A failed or cancelled Add published nothing: the previous archive stands as it was.
  const bool cancelled = !raised && FWindow.ButtonCaption() == kPackCaption;
  FWindow.ClearListing();
  // Add returning 0 after a cancel still counts as cancelled, not failed, because cancelled is
  // already true.
  const bool failed = raised || (result != 0 && !cancelled);
  bool listFailed = false;
  // The archive is listed only after a successful pack; a negative result from List marks the
  // listing as failed.
  if (!failed && !cancelled) listFailed = FZip.List() < 0;

  // Clicks still queued from the job meet the Cancel caption and cannot start another job; a
  // cancel that comes this late has nothing left to stop.
  FWindow.PumpInput();
  FZip.ResetCancel();
  FWindow.SetInputsEnabled(true);
  FWindow.SetCurrentFileText(QString());
  FWindow.SetBarPosition(TBar::Overall, 0);
  FWindow.SetBarPosition(TBar::CurrentFile, 0);
  FWindow.SetButtonCaption(kPackCaption);
  // The checks run in order: failure first, then cancel, then a failed listing, then success.
  if (failed) {
    ReportFailure(result, raised, source);
  } else if (cancelled) {
    // Which cancel text is shown depends on whether a file by the archive's name already exists.
    const bool previous = QFileInfo::exists(LocalPath(FZip.SZFileName));
    FWindow.ShowOutcome(previous ? QStringLiteral("已取消：没有发布新的压缩包，原来的压缩包保持不变。")
                                 : QStringLiteral("已取消：没有写入压缩包。"));
  } else if (listFailed) {
    const TFailureReport report = ListFailureReport(FZip);
    FWindow.ShowOutcome(report.Outcome);
    FWindow.ShowFailure(report.Text, kFailureTitle, report.Detail);
  } else {
    ReportDone(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started));
  }
}

void TPackingJob::ReportFailure(int32_t result, bool raised, const WideString& sourceFolder) {
  TJobOutcome outcome{result, raised, sourceFolder, FMessageName, FDisplay.LastAddedFile};
  TFailureReport report = JobFailureReport(FZip, outcome);
  // The signing failure text, if there is one, is added to the report's detail on its own line.
  if (FSigns && !FSigning.Failure().empty())
    report.Detail += "\n" + QString::fromStdString(FSigning.Failure());
  FWindow.ShowOutcome(report.Outcome);
  FWindow.ShowFailure(report.Text, kFailureTitle, report.Detail);
}

void TPackingJob::ReportDone(std::chrono::milliseconds elapsed) {
  // The size of what was published: every volume, or the one file.
  int64_t size = 0;
  // The sizes of all volumes are added up. With no volumes, the single archive file's size is used
  // instead.
  for (const WideString& volume : FZip.VolumeNames) size += QFileInfo(LocalPath(volume)).size();
  if (FZip.VolumeNames.empty()) size = QFileInfo(LocalPath(FZip.SZFileName)).size();
  // The sentence about the reused archive appears only when ReuseArchive is set, and its clause
  // about re-compressed files only when that count is not zero.
  QString done = FZip.VerifyBeforePublish ? QStringLiteral("打包完成并已校验") : QStringLiteral("打包完成");
  if (FSigns && FSigning.Signed() > 0) done += QStringLiteral("，已签名（密钥 ID %1）").arg(FSigning.KeyId());
  FWindow.ShowOutcome(
      QStringLiteral("%1：%2 个文件，压缩包 %3，用时 %4。")
          .arg(done)
          .arg(FDisplay.ListedFiles)
          .arg(QLocale().formattedDataSize(size, 1, QLocale::DataSizeTraditionalFormat),
               ElapsedText(elapsed)) +
      (FZip.ReuseArchive.empty()
           ? QString()
           : QStringLiteral("沿用上一个压缩包中的 %1 个文件，新压缩 %2 个文件。")
                     .arg(FZip.ReuseFigures.ReusedFiles)
                     .arg(FZip.ReuseFigures.CompressedFiles) +
                 (FZip.ReuseFigures.NotReusableFiles == 0
                      ? QString()
                      : QStringLiteral("其中 %1 个文件在上一个压缩包中不是本工具的压缩方式，已重新压缩。")
                            .arg(FZip.ReuseFigures.NotReusableFiles))));
}
