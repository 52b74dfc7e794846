// Turns the component's file specifications into the update item table: names, sizes,
// last-write times and attributes of every file and folder to pack, with the total size.
#pragma once

#include <cstdint>
#include <vector>

#include "ArchiveTypes.h"

class TSevenZip;
class TMyArchiveUpdateCallback;

class TFileGatherer {
 public:
  TFileGatherer(TSevenZip& component, TMyArchiveUpdateCallback& table)
      : FComponent(component), FTable(table) {}

  // Expands every file pattern of FileList in list order, then trims the table.
  void GatherFileList();

  void AppendUpdateItem(const WideString& name, FILETIME time, uint32_t attributes, int64_t size);
  void AddSpecDirectory(const WideString& dir);
  void CollectFiles(const WideString& dir, const WideString& mask);
  void TrimTable();

  uint32_t ItemCount = 0;     // items stored
  uint32_t ItemCapacity = 0;  // current length of the four arrays
  int64_t TotalSize = 0;      // sum of the stored sizes

 private:
  struct DirectoryId {
    uint64_t Device, Inode;
  };
  TSevenZip& FComponent;
  TMyArchiveUpdateCallback& FTable;
  std::vector<DirectoryId> FWalk;  // folders on the current walk, so a linked folder is entered once
};
