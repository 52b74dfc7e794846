#include "FailureTexts.h"

#include <cerrno>

#include "CommandSupport.h"
#include "FileHolders.h"
#include "Messages.h"
#include "PublicPaths.h"
#include "SevenZip.h"

namespace {

std::string ErrorText(uint32_t code) {
  return SystemErrorText(int(code));
}

// A path in a message: an entry's name may hold any control character.
std::string Shown(const WideString& path) {
  return LinePath(path, TBackslash::Kept);
}

// The component's message for a code with the entry it concerns and the system's reason.
std::string ComponentText(int code, const WideString& file, uint32_t systemError) {
  std::string text = kMessages[code] + (": " + Shown(file));
  if (systemError != 0) text += ": " + ErrorText(systemError);
  return text;
}

}  // namespace

std::string OpenFailureText(const TSevenZip& zip, const TJobOutcome& outcome, const std::string& shownName) {
  if (zip.ErrCode != kErrFileNotFound)
    return ComponentText(zip.ErrCode, outcome.MessageName.empty() ? zip.SZFileName : outcome.MessageName,
                         zip.LastError);
  TPathFacts facts;
  if (QueryPath(zip.SZFileName, facts) == 0)
    return facts.Folder ? "a folder, not an archive: " + shownName
                        : "not a 7z archive, or damaged or truncated: " + shownName;
  if (QueryPath(zip.SZFileName + u".001", facts) == 0)
    return "no such file: " + shownName + " (" + shownName +
           ".001 exists: a volume set is read from its first volume)";
  return "no such file: " + shownName;
}

std::string PackFailureText(const TPackFailure& failure, const std::string& shownArchive) {
  // The release library's own words name the key file or the release and say why.
  if (failure.Stage == TPackStage::Key || failure.Stage == TPackStage::SinceRelease) return failure.Reason;
  if (failure.ArchiveNotCreated)
    return "cannot create the archive " + shownArchive +
           (failure.SystemError != 0 ? ": " + ErrorText(failure.SystemError) : std::string());
  if (failure.Code == kErrNoFilesToAdd) {
    TPathFacts facts;
    const std::string folder = Shown(failure.Path);
    if (int err = QueryPath(failure.Path, facts))
      return "cannot read the folder " + folder + ": " + ErrorText(uint32_t(err));
    if (!facts.Folder) return "not a folder: " + folder;
    return "no files to add: the folder " + folder + " is empty";
  }
  if (failure.Code != 0) {
    std::string text = ComponentText(failure.Code, failure.Path, failure.SystemError);
    // A file that another program holds open refused to be replaced (Windows): which one, when
    // the system can tell.
    if (failure.Code == kErrCouldNotCreateFile && failure.SystemError == EBUSY) {
      const std::string holders = platform::ProcessesHolding(failure.Path);
      if (!holders.empty()) text += " (held open by " + holders + ")";
    }
    // The other packer of the same archive, by its process.
    if (failure.Code == kErrArchiveBusy)
      text += failure.Holder != 0 ? " (process " + std::to_string(failure.Holder) + " holds its lock)"
                                  : " (a process this system does not name holds its lock)";
    return text;
  }
  // The library itself failed: a file it read, or the archive it wrote.
  if (!failure.ReadFile.empty())
    return "cannot read " + Shown(failure.ReadFile) + ": " + ErrorText(failure.SystemError);
  if (failure.SystemError != 0)
    return "cannot write the archive " + shownArchive + ": " + ErrorText(failure.SystemError);
  std::string text = "7-Zip failed with status 0x" + CrcText(uint32_t(failure.Status));
  if (!failure.Item.empty()) text += " while packing " + Shown(failure.Item);
  return text;
}
