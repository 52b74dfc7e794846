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

// The component's message for ErrCode with the entry it concerns and the system's reason.
std::string ComponentText(const TSevenZip& zip, const WideString& file) {
  std::string text = kMessages[zip.ErrCode] + (": " + Shown(file));
  if (zip.LastError != 0) text += ": " + ErrorText(zip.LastError);
  return text;
}

}  // namespace

std::string OpenFailureText(const TSevenZip& zip, const TJobOutcome& outcome, const std::string& shownName) {
  if (zip.ErrCode != kErrFileNotFound)
    return ComponentText(zip, outcome.MessageName.empty() ? zip.SZFileName : outcome.MessageName);
  TPathFacts facts;
  if (QueryPath(zip.SZFileName, facts) == 0)
    return facts.Folder ? "a folder, not an archive: " + shownName
                        : "not a 7z archive, or damaged or truncated: " + shownName;
  if (QueryPath(zip.SZFileName + u".001", facts) == 0)
    return "no such file: " + shownName + " (" + shownName +
           ".001 exists: a volume set is read from its first volume)";
  return "no such file: " + shownName;
}

std::string PackFailureText(const TSevenZip& zip, const TJobOutcome& outcome,
                            const std::string& shownArchive) {
  if (outcome.Raised)
    return "cannot create the archive " + shownArchive +
           (zip.LastError != 0 ? ": " + ErrorText(zip.LastError) : std::string());
  if (zip.ErrCode == kErrNoFilesToAdd) {
    TPathFacts facts;
    const std::string folder = Shown(outcome.SourceFolder);
    if (int err = QueryPath(outcome.SourceFolder, facts))
      return "cannot read the folder " + folder + ": " + ErrorText(uint32_t(err));
    if (!facts.Folder) return "not a folder: " + folder;
    return "no files to add: the folder " + folder + " is empty";
  }
  if (zip.ErrCode != 0) {
    const WideString& file = outcome.MessageName.empty() ? zip.SZFileName : outcome.MessageName;
    std::string text = ComponentText(zip, file);
    // A file that another program holds open refused to be replaced (Windows): which one, when
    // the system can tell.
    if (zip.ErrCode == kErrCouldNotCreateFile && zip.LastError == EBUSY) {
      const std::string holders = platform::ProcessesHolding(file);
      if (!holders.empty()) text += " (held open by " + holders + ")";
    }
    // The other packer of the same archive, by its process.
    if (zip.ErrCode == kErrArchiveBusy)
      text += zip.BusyHolder != 0 ? " (process " + std::to_string(zip.BusyHolder) + " holds its lock)"
                                  : " (a process this system does not name holds its lock)";
    return text;
  }
  // The library itself failed: a file it read, or the archive it wrote.
  if (!zip.LastErrorFile.empty())
    return "cannot read " + Shown(zip.LastErrorFile) + ": " + ErrorText(zip.LastError);
  if (zip.LastError != 0) return "cannot write the archive " + shownArchive + ": " + ErrorText(zip.LastError);
  std::string text = "7-Zip failed with status 0x" + CrcText(uint32_t(outcome.Result));
  if (!outcome.LastAddedFile.empty()) text += " while packing " + Shown(outcome.LastAddedFile);
  return text;
}
