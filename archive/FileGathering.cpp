#include "FileGathering.h"

#include "FileFunctions.h"
#include "SevenZip.h"
#include "UpdateCallback.h"
#include "WidePath.h"
#include "platform/FileSystem.h"

void TFileGatherer::GatherFileList() {
  for (const WideString& pattern : FComponent.FileList.FStrings) {
    size_t star = pattern.find(u'*');
    if (star != WideString::npos) {
      WideString dir = WithTrailingBackslash(pattern.substr(0, star));
      AddSpecDirectory(dir);
      WideString mask = pattern.substr(star + 1, 8);
      CollectFiles(dir, mask);
    } else {
      int64_t size;
      FILETIME time;
      uint32_t attributes;
      if (QueryFileInfo(pattern, size, time, attributes) >= 0)
        AppendUpdateItem(pattern, time, attributes, size);
    }
  }
  TrimTable();
}

void TFileGatherer::AppendUpdateItem(const WideString& name, FILETIME time, uint32_t attributes,
                                     int64_t size) {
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
  d.erase(0, root.empty() ? 3 : root.size());
  if (!d.empty()) AppendUpdateItem(d, time, attributes, size);
}

void TFileGatherer::CollectFiles(const WideString& dir, const WideString& mask) {
  platform::FileStatus self;
  if (platform::StatPath(dir, self) != 0) return;
  FWalk.push_back({self.Device, self.Inode});
  const bool recurse = FComponent.AddOptions.Has(AddOptsEnum::AddRecurseDirs);
  const bool onlyNames = FComponent.AddOptions.Has(AddOptsEnum::AddStoreOnlyFilename);
  platform::ListDirectory(dir, [&](const WideString& name, const platform::FileStatus& entry) {
    FILETIME time = U64ToFileTime(entry.LastWrite);
    if (entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!onlyNames) AppendUpdateItem(dir + name, time, entry.Attributes, entry.Size);
      bool onWalk = false;
      for (const DirectoryId& id : FWalk)
        onWalk = onWalk || (id.Device == entry.Device && id.Inode == entry.Inode);
      if (recurse && !onWalk) CollectFiles(WithTrailingBackslash(dir + name), mask);
    } else if (mask == u".*" || ExtensionOf(name) == mask) {
      AppendUpdateItem(dir + name, time, entry.Attributes, entry.Size);
    }
    return !FComponent.CancelRequested;
  });
  FWalk.pop_back();
}

void TFileGatherer::TrimTable() {
  FTable.FNames.resize(ItemCount);
  FTable.FSizes.resize(ItemCount);
  FTable.FFileTimes.resize(ItemCount);
  FTable.FAttributes.resize(ItemCount);
  ItemCapacity = ItemCount;
}
