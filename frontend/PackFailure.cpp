#include "PackFailure.h"

#include "Messages.h"
#include "SevenZip.h"

namespace {

// The step a component's message code belongs to.
TPackStage StageOf(int code) {
  switch (code) {
    case kErrUserCanceled:
      return TPackStage::Cancelled;
    case kErrNoFilesToAdd:
    case kErrCouldNotReadFolder:
    case kErrCouldNotExamine:
    case kErrBrokenLink:
    case kErrNotRegularFile:
    case kErrLinkLeavesFolder:
    case kErrFolderRevisited:
    case kErrNameNotUtf8:
    case kErrNameNotForWindows:
    case kErrCaseTwins:
      return TPackStage::Gather;
    case kErrDataError:
    case kErrCrcError:
    case kErrUnsupportedMethod:
    case kErrFileChanged:
    case kErrArchiveMismatch:
      return TPackStage::Verify;
    case kErrTargetNotRegular:
    case kErrTemporaryTaken:
    case kErrPublishedNotFlushed:
    case kErrPublishInterrupted:
    case kErrPublishBlocked:
    case kErrArchiveBusy:
      return TPackStage::Publish;
    default:
      return TPackStage::Pack;
  }
}

}  // namespace

TPackFailure AddFailure(const TSevenZip& zip, int32_t status, bool raised, const WideString& source,
                        const WideString& messageName, const WideString& started,
                        const std::string& signing) {
  TPackFailure failure;
  failure.Code = raised ? int(kErrCouldNotCreateFile) : int(zip.ErrCode);
  failure.SystemError = zip.LastError;
  failure.Archive = zip.SZFileName;
  failure.ReadFile = zip.LastErrorFile;
  failure.Item = started;
  failure.Status = status;
  failure.ArchiveNotCreated = raised;
  failure.Holder = zip.BusyHolder;
  failure.Reason = signing;
  if (raised) {
    failure.Stage = TPackStage::Pack;
    failure.Path = zip.SZFileName;
  } else if (failure.Code != 0) {
    // A companion (a signature) that could not be made fails the publish.
    failure.Stage =
        signing.empty() || failure.Code == kErrUserCanceled ? StageOf(failure.Code) : TPackStage::Publish;
    // An entry that could not be packed, or the item or file that failed the check; the folder
    // itself when there was nothing to pack.
    failure.Path = failure.Code == kErrNoFilesToAdd ? source
                   : !messageName.empty()           ? messageName
                                                    : zip.SZFileName;
  } else {
    // The library failed by itself: the file it stopped on is the one to look at.
    failure.Stage = TPackStage::Pack;
    const WideString& current = !zip.LastErrorFile.empty() ? zip.LastErrorFile : started;
    failure.Path = current.empty() ? zip.SZFileName : current;
  }
  return failure;
}

TPackFailure KeyFailure(TKeyFault fault, const WideString& keyFile, const std::string& reason) {
  TPackFailure failure;
  failure.Stage = fault == TKeyFault::Cancelled ? TPackStage::Cancelled : TPackStage::Key;
  failure.Code = fault == TKeyFault::Cancelled ? int(kErrUserCanceled) : 0;
  failure.Path = keyFile;
  failure.Reason = reason;
  failure.KeyFault = fault;
  return failure;
}

TPackFailure ListFailure(const TSevenZip& zip) {
  TPackFailure failure;
  failure.Stage = TPackStage::List;
  failure.Code = zip.ErrCode != 0 ? int(zip.ErrCode) : int(kErrFileNotFound);
  failure.SystemError = zip.LastError;
  failure.Path = failure.Archive = zip.SZFileName;
  return failure;
}
