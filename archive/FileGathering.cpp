/*
 * Builds the update item table from FileList. A pattern with a star names a folder to walk and an
 * extension mask; any other pattern is one file to query. Items go into four parallel arrays of
 * the table, grown in steps of 100 and trimmed to ItemCount at the end, while TotalSize sums their
 * sizes. When ExcludeOutput runs first, the folder holding the archive skips the archive's own
 * files. Only the first failure is kept, and it stops the walk.
 */
#include "FileGathering.h"

#include "FileFunctions.h"
#include "Messages.h"
#include "SevenZip.h"
#include "StreamWriter.h"
#include "UpdateCallback.h"
#include "WidePath.h"
#include "platform/FileSystem.h"

void TFileGatherer::GatherFileList() {
  for (const WideString& pattern : FComponent.FileList.FStrings) {
    size_t star = pattern.find(u'*');
    if (star != WideString::npos) {
      WideString dir = WithTrailingBackslash(pattern.substr(0, star));
      AddSpecDirectory(dir);
      // At most 8 characters after the star form the mask: "C:\src\*.txt" gives folder "C:\src\"
      // and mask ".txt"; a mask of ".*" takes every file.
      WideString mask = pattern.substr(star + 1, 8);
      CollectFiles(dir, mask);
    } else {
      int64_t size;
      FILETIME time;
      uint32_t attributes;
      // A negative result leaves the file out of the table without recording a failure.
      if (QueryFileInfo(pattern, size, time, attributes) >= 0)
        AppendUpdateItem(pattern, time, attributes, size);
    }
  }
  TrimTable();
}

// Records the device and inode of the archive's folder and its bare name; when that folder cannot
// be examined, FHasOutput is false and nothing is skipped.
void TFileGatherer::ExcludeOutput(const WideString& archiveName) {
  platform::FileStatus folder;
  FHasOutput = platform::StatPath(PathPartOf(archiveName), folder) == 0;
  FOutputDir = {folder.Device, folder.Inode};
  FOutputBase = NamePartOf(archiveName);
}

// Later failures are dropped, so the code and name reported are those of the first one.
void TFileGatherer::Fail(int code, const WideString& name, int error) {
  if (Failed()) return;
  FailCode = code;
  FailName = name;
  FailError = error;
}

void TFileGatherer::AppendUpdateItem(const WideString& name, FILETIME time, uint32_t attributes,
                                     int64_t size) {
  // Grows all four arrays together when full: at count 100 and capacity 100 the capacity becomes
  // 200.
  if (ItemCapacity <= ItemCount) {
    ItemCapacity += 100;
    FTable.FNames.resize(ItemCapacity);
    FTable.FSizes.resize(ItemCapacity);
    FTable.FFileTimes.resize(ItemCapacity);
    FTable.FAttributes.resize(ItemCapacity);
  }
  FTable.FNames[ItemCount] = name;
  FTable.FSizes[ItemCount] = size;
  FTable.FFileTimes[ItemCount] = time;
  FTable.FAttributes[ItemCount] = attributes;
  TotalSize += size;
  ++ItemCount;
}

void TFileGatherer::AddSpecDirectory(const WideString& dir) {
  WideString d = StripTrailingBackslash(dir);
  if (!DirectoryPresent(d)) return;
  int64_t size;
  FILETIME time;
  uint32_t attributes;
  QueryFileInfo(d, size, time, attributes);
  const WideString& root = FComponent.AddRootDir;
  // Cuts the root prefix; without AddRootDir the first 3 characters go, so "C:\src" becomes "src",
  // and a folder that is the root itself becomes empty and is not added.
  d.erase(0, root.empty() ? 3 : root.size());
  if (!d.empty()) AppendUpdateItem(d, time, attributes, size);
}

void TFileGatherer::CollectFiles(const WideString& dir, const WideString& mask) {
  platform::FileStatus self;
  // A folder that is missing leaves nothing to gather; "No files to add" reports it.
  if (platform::StatPath(dir, self) != 0 || self.Kind != platform::EntryKind::Directory) return;
  // The folder stays on FWalk until 463, so a link leading back to any folder on the current path
  // is not entered again.
  FWalk.push_back({self.Device, self.Inode});
  const bool recurse = FComponent.AddOptions.Has(AddOptsEnum::AddRecurseDirs);
  const bool onlyNames = FComponent.AddOptions.Has(AddOptsEnum::AddStoreOnlyFilename);
  // Output names are skipped only in the very folder the archive is written to, matched by device
  // and inode.
  const bool mayHoldOutput = FHasOutput && self.Device == FOutputDir.Device && self.Inode == FOutputDir.Inode;
  int err = platform::ListDirectory(dir, [&](const WideString& name, const platform::FileStatus& entry) {
    FILETIME time = U64ToFileTime(entry.LastWrite);
    const bool matches = mask == u".*" || ExtensionOf(name) == mask;
    if (entry.Kind == platform::EntryKind::Directory) {
      // Folders are listed whatever the mask; AddStoreOnlyFilename leaves them out of the table
      // but they are still walked.
      if (!onlyNames) AppendUpdateItem(dir + name, time, entry.Attributes, entry.Size);
      bool onWalk = false;
      for (const DirectoryId& id : FWalk)
        onWalk = onWalk || (id.Device == entry.Device && id.Inode == entry.Inode);
      if (recurse && !onWalk) CollectFiles(WithTrailingBackslash(dir + name), mask);
    } else if (mayHoldOutput && IsOutputFileName(name, FOutputBase)) {
      // the archive being written, an earlier one of the same name, or their temporaries
    } else if (entry.Kind == platform::EntryKind::Unreadable) {
      // This test comes before the mask, so an unreadable entry fails even if it would not have
      // matched.
      Fail(kErrCouldNotExamine, dir + name, entry.Error);
    } else if (!matches) {
      // not asked for
    } else if (entry.Kind == platform::EntryKind::DanglingLink) {
      Fail(kErrBrokenLink, dir + name, 2 /* ENOENT */);
    } else if (entry.Kind == platform::EntryKind::Special) {
      Fail(kErrNotRegularFile, dir + name, 0);
    } else {
      AppendUpdateItem(dir + name, time, entry.Attributes, entry.Size);
    }
    // Returning false ends the listing at the first failure or on a cancel request.
    return !Failed() && !FComponent.CancelRequested;
  });
  // A listing error is recorded against the folder without its trailing backslash, after the
  // entries read so far were already added.
  if (err != 0) Fail(kErrCouldNotReadFolder, StripTrailingBackslash(dir), err);
  FWalk.pop_back();
}

// Shrinks the arrays to exactly ItemCount so no unused slots reach the handler.
void TFileGatherer::TrimTable() {
  FTable.FNames.resize(ItemCount);
  FTable.FSizes.resize(ItemCount);
  FTable.FFileTimes.resize(ItemCount);
  FTable.FAttributes.resize(ItemCount);
  ItemCapacity = ItemCount;
}
