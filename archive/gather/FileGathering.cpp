/*
 * Builds the update item table from the context's patterns and exact paths. Each pattern whose
 * last name holds "*" stores its folder as an item, then has a TFolderWalker list matches; other
 * entries are stored when QueryFileInfo finds them. Exact paths are each checked alone through
 * CheckOne. ExcludeOutput has to run before gathering so that the walker's skip callback can
 * recognise the archive's own files. The first failure is kept in FailCode, FailName and FailError
 * and ends the loops, and the table is trimmed whether gathering failed or not.
 */
#include "FileGathering.h"

#include <algorithm>

#include "ComponentContext.h"
#include "FileFunctions.h"
#include "FileSystem.h"
#include "FolderWalker.h"
#include "Messages.h"
#include "StreamWriter.h"
#include "UpdateCallback.h"
#include "WidePath.h"
#include "WindowsNames.h"

void TFileGatherer::GatherFileList() {
  for (const WideString& pattern : FContext.Patterns()) {
    // Only the last name of an entry is a pattern; the folder before it is taken literally.
    const size_t split = size_t(LastDelimiterPos(u"\\/", pattern));
    const WideString last = pattern.substr(split);
    size_t star = last.find(u'*');
    if (star != WideString::npos) {
      WideString dir = pattern.substr(0, split);
      AddSpecDirectory(dir);
      // The text before the star must begin the name, and the text after it (at most 8 characters)
      // is the extension to match. For example, "ab*.*" gives prefix "ab" and mask ".*", which
      // matches any extension.
      WideString mask = last.substr(star + 1, 8);
      CollectFiles(dir, mask, last.substr(0, star));
    } else {
      // When the entry is not found (QueryFileInfo below 0), nothing is stored and no failure is
      // recorded.
      int64_t size;
      FILETIME time;
      uint32_t attributes;
      if (QueryFileInfo(pattern, size, time, attributes) >= 0)
        AppendUpdateItem(pattern, time, attributes, size);
    }
    // A failure from CollectFiles ends the pattern loop; the exact paths loop below also checks
    // Failed before each step.
    if (Failed()) break;
  }
  // Entries named exactly: no pattern, and each must be there and pass the walk's rules.
  const WideString root = StripTrailingBackslash(FContext.RootFolder());
  const TWideStringArray& exact = FContext.ExactPaths();
  for (size_t i = 0; i < exact.size() && !Failed(); ++i) {
    const WideString& path = exact[i];
    const WideString prefix = WithTrailingBackslash(root);
    // Under means the path lies strictly below the root when both are upper-cased. For example,
    // root "C:\Game" and path "c:\game\data\a.pak" give walker root "c:\game" and relative
    // "data\a.pak". Any other path is checked by name inside its own folder.
    const bool under = !root.empty() && path.size() > prefix.size() &&
                       UpperCaseWide(path.substr(0, prefix.size())) == UpperCaseWide(prefix);
    // The root as the path spells it: the root is upper-cased for its comparison.
    TFolderWalker walker(under ? StripTrailingBackslash(path.substr(0, prefix.size())) : PathPartOf(path),
                         FContext.FollowOutsideLinks());
    TWalkEntry entry;
    if (!walker.CheckOne(under ? path.substr(prefix.size()) : NamePartOf(path), entry)) {
      Fail(walker.FailCode, walker.FailName, walker.FailError);
      break;
    }
    // The item keeps the path exactly as the entry spelled it, not the walker's relative form.
    AppendEntry(path, entry);
  }
  if (!Failed()) {
    // CaseTwinOf gives the later index of the first clashing pair. The name is escaped so that
    // lone surrogates show as text.
    const int64_t twin = CaseTwinOf(FTable.FNames, ItemCount);
    if (twin >= 0) Fail(kErrCaseTwins, TFolderWalker::EscapedName(FTable.FNames[size_t(twin)]), 0);
  }
  TrimTable();
}

void TFileGatherer::AppendEntry(const WideString& name, const TWalkEntry& entry) {
  AppendUpdateItem(name, U64ToFileTime(entry.LastWrite), entry.Attributes, entry.Size);
  // Only files get an identity. A folder keeps the cleared identity from AppendUpdateItem, which
  // must run first because it advances ItemCount.
  if (!entry.Folder) FTable.FIdentities[ItemCount - 1] = {true, entry.Device, entry.Inode, entry.ChangeNs};
}

void TFileGatherer::ExcludeOutput(const WideString& archiveName) {
  platform::FileStatus folder;
  // If the folder cannot be stat'ed, FHasOutput stays false and the skip callback never leaves
  // anything out.
  FHasOutput = platform::StatPath(PathPartOf(archiveName), folder) == 0;
  FOutputDir = {folder.Device, folder.Inode};
  FOutputBase = NamePartOf(archiveName);
}

void TFileGatherer::Fail(int code, const WideString& name, int error) {
  // The first failure wins; later calls leave it unchanged.
  if (Failed()) return;
  FailCode = code;
  FailName = name;
  FailError = error;
}

void TFileGatherer::AppendUpdateItem(const WideString& name, FILETIME time, uint32_t attributes,
                                     int64_t size) {
  // All five arrays grow together in steps of 100 slots, so an index below ItemCapacity is valid
  // in each of them.
  if (ItemCapacity <= ItemCount) {
    ItemCapacity += 100;
    FTable.FNames.resize(ItemCapacity);
    FTable.FSizes.resize(ItemCapacity);
    FTable.FFileTimes.resize(ItemCapacity);
    FTable.FAttributes.resize(ItemCapacity);
    FTable.FIdentities.resize(ItemCapacity);
  }
  // The identity is cleared so that an item added without AppendEntry (a folder or a pattern-less
  // entry) carries none.
  FTable.FIdentities[ItemCount] = {};
  FTable.FNames[ItemCount] = name;
  FTable.FSizes[ItemCount] = size;
  FTable.FFileTimes[ItemCount] = time;
  FTable.FAttributes[ItemCount] = attributes;
  // Folder sizes are added as well, so TotalSize is the sum over every stored item.
  TotalSize += size;
  ++ItemCount;
}

void TFileGatherer::AddSpecDirectory(const WideString& dir) {
  WideString d = StripTrailingBackslash(dir);
  platform::FileStatus status;  // the folder's own name is literal: no pattern
  if (d.empty() || platform::StatPath(d, status) != 0 || status.Kind != platform::EntryKind::Directory)
    return;
  const WideString& root = FContext.RootFolder();
  if (root.empty()) {
    d.erase(0, d.find_first_not_of(u"\\/"));  // without a root, the path from the top folder
  } else {
    // The first root.size() characters are dropped. A folder equal to the root becomes empty and
    // is not stored.
    d.erase(0, root.size());
  }
  if (!d.empty()) AppendUpdateItem(d, U64ToFileTime(status.LastWrite), status.Attributes, status.Size);
}

void TFileGatherer::CollectFiles(const WideString& dir, const WideString& mask,
                                 const WideString& namePrefix) {
  const WideString root = StripTrailingBackslash(dir);
  const WideString prefix = WithTrailingBackslash(dir);
  const bool recurse = FContext.RecurseFolders();
  const bool onlyNames = FContext.NamesOnly();
  // When stripping empties a non-empty dir (such as "\"), the dir itself is used as the walker's
  // root.
  TFolderWalker walker(root.empty() && !dir.empty() ? dir : root, FContext.FollowOutsideLinks());
  const bool walked = walker.Walk(
      recurse,
      [&](const WideString& name) {
        return name.compare(0, namePrefix.size(), namePrefix) == 0 &&
               (mask == u".*" || ExtensionOf(name) == mask);
      },
      [&](uint64_t device, uint64_t inode, const WideString& name) {
        // the archive being written, an earlier one of the same name, or their temporaries
        const bool own = FHasOutput && device == FOutputDir.Device && inode == FOutputDir.Inode &&
                         IsOutputFileName(name, FOutputBase, FContext.CompanionSuffix());
        // The name is recorded in LeftOut once, however many times the walk meets it.
        if (own && std::find(LeftOut.begin(), LeftOut.end(), name) == LeftOut.end()) LeftOut.push_back(name);
        return own;
      },
      [&](const TWalkEntry& entry) {
        // Folders are stored unless only names are kept. The entry path is prefixed with dir, and
        // returning false on cancel stops the walk.
        if (!entry.Folder || !onlyNames) AppendEntry(prefix + entry.Path, entry);
        return !FContext.CancelAsked();
      });
  // A folder that is missing leaves nothing to gather; "No files to add" reports it.
  if (!walked && walker.FailCode != kErrFileNotFound && walker.FailCode != 0)
    Fail(walker.FailCode, walker.FailName, walker.FailError);
}

void TFileGatherer::TrimTable() {
  // The table lives through the whole job: the room its growth left is given back.
  FTable.FNames.resize(ItemCount);
  FTable.FSizes.resize(ItemCount);
  FTable.FFileTimes.resize(ItemCount);
  FTable.FAttributes.resize(ItemCount);
  FTable.FIdentities.resize(ItemCount);
  FTable.FNames.shrink_to_fit();
  FTable.FSizes.shrink_to_fit();
  FTable.FFileTimes.shrink_to_fit();
  FTable.FAttributes.shrink_to_fit();
  FTable.FIdentities.shrink_to_fit();
  // Capacity now equals the count, so the next append grows the arrays again.
  ItemCapacity = ItemCount;
}
