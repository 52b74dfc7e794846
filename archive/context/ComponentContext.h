// IComponentContext: what the component's inner rooms (gathering, reading, writing) need of the
// component while one of its operations runs, and nothing more: the settings they read, the events
// a file and the progress are reported to, where an OS error is stored with the file it concerns,
// and the cancel flag. Each operation hands one to the objects it makes (component/SevenZipContext.h);
// they know the component by nothing else. Settings are read when they are asked for, so a setting
// the operation changes on its way (the root upper-cased, a self-extracting module found) is seen.
#pragma once

#include <cstdint>

#include "ArchiveTypes.h"

class TLibraryStrings;

class IComponentContext {
 public:
  // The entries to gather: patterns (the last part of each may hold "*") and paths named exactly.
  virtual const TWideStringArray& Patterns() const = 0;
  virtual const TWideStringArray& ExactPaths() const = 0;
  // The folder the items' paths are stored below; empty for none.
  virtual const WideString& RootFolder() const = 0;
  // Whether a pattern reaches into subfolders, whether an item keeps only its name (and folders
  // are left out), and whether a link whose target lies outside the packed folder is packed as
  // its target's content.
  virtual bool RecurseFolders() const = 0;
  virtual bool NamesOnly() const = 0;
  virtual bool FollowOutsideLinks() const = 0;
  // The suffix of the companions published beside the archive (its signatures); empty for none.
  virtual const WideString& CompanionSuffix() const = 0;
  // The password of the archive written or read; empty for none.
  virtual const WideString& ArchivePassword() const = 0;
  // Whether the archive being read stands behind a self-extracting module, and the module's length.
  virtual bool BehindModule() const = 0;
  virtual int64_t ModuleLength() const = 0;
  // The library's strings, for what is handed to it.
  virtual const TLibraryStrings& Strings() const = 0;

  // The handler starts on a file of size bytes, and how far it got: the progress value of the
  // whole job and its growth since the file started. Either may throw what an event handler threw.
  virtual void ReportFile(const WideString& name, int64_t size) = 0;
  virtual void ReportProgress(const WideString& name, int64_t done, int64_t doneInFile) = 0;
  // The path item index is stored under, which the component's handler may change.
  virtual void RenameItem(uint32_t index, WideString& path) = 0;
  // A volume of a set being read is missing under name: the component's handler may name another
  // or cancel. False when no handler is set: the reader then asks through PickVolume.
  virtual bool AskForVolume(WideString& name, bool removable, bool& cancel) = 0;
  // Lets the operator pick a volume file: the dialog's title, the filter's description and
  // pattern, the folder it opens in. True with the path in picked; false without a handler.
  virtual bool PickVolume(const WideString& title, const WideString& filterDescription,
                          const WideString& filterPattern, const WideString& initialDir,
                          WideString& picked) = 0;

  // An OS error of reading or writing a file, kept with the file it concerns for the operation's
  // report.
  virtual void StoreFileError(uint32_t code, const WideString& fileName) = 0;
  // A file being packed read more or fewer bytes than its size said: the job fails naming it.
  virtual void StoreSizeMismatch(const WideString& fileName) = 0;
  // A failure with the component's message code, reported as the component reports its own.
  virtual void ReportFailure(int code, const WideString& fileName) = 0;
  // Whether the operator asked to cancel the operation.
  virtual bool CancelAsked() const = 0;

 protected:
  ~IComponentContext() = default;
};
