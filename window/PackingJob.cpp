#include "PackingJob.h"

#include "Exceptions.h"
#include "Messages.h"
#include "platform/FileSystem.h"

const QString kPackCaption = QStringLiteral("打包(&G)");
const QString kCancelCaption = QStringLiteral("取消(&C)");

namespace {
const QString kWarningTitle = QStringLiteral("警告");
const QString kEmptyInput = QStringLiteral("源文件路径或打包文件名不能为空!");
}  // namespace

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

void TPackingJob::RunJob() {
  FWindow.SetButtonCaption(kCancelCaption);
  FWindow.SetInputsEnabled(false);
  // The name each message concerns (an entry that cannot be packed, the item that failed the
  // check), for the warning; the component's own handler, if any, still hears it.
  struct RestoreOnMessage {
    TSevenZip& zip;
    T7zMessageEvent saved;
    ~RestoreOnMessage() { zip.OnMessage = saved; }
  } restore{FZip, FZip.OnMessage};
  FMessageName.clear();
  FZip.OnMessage = [this, saved = restore.saved](TObject* sender, int code, const std::string& text,
                                                 const WideString& name) {
    FMessageName = name;
    if (saved) saved(sender, code, text, name);
  };
  FZip.SZFileName = ComponentPath(FWindow.ArchiveNameText());
  FZip.SetVolumeSize(0);
  const WideString source = ComponentPath(FWindow.SourceFolderText());
  FZip.AddRootDir = source;
  FZip.FileList.Clear();
  FZip.FileList.Add(source + u"\\*.*");
  // This job's failure only: the component itself never clears these.
  FZip.ClearErrors();
  FZip.ClearVolumeNames();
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
  const bool failed = raised || (result != 0 && !cancelled);
  bool listFailed = false;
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
  if (failed) ReportFailure(result, raised, source);
  if (listFailed) {
    FWindow.ShowWarning(QString::fromUtf8(kMessages[kErrFileNotFound]) + "\n" + ShownPath(FZip.SZFileName),
                        kWarningTitle);
  }
}

void TPackingJob::ReportFailure(int32_t result, bool raised, const WideString& sourceFolder) {
  TJobOutcome outcome{result, raised, sourceFolder, FMessageName, FDisplay.LastAddedFile};
  FWindow.ShowWarning(FailureText(FZip, outcome), kWarningTitle);
}
