// Turns the component's file specifications into the update item table: names, sizes,
// last-write times and attributes of every file and folder to pack, with the total size.
#pragma once

#include <cstdint>
#include <vector>

#include "ArchiveTypes.h"

class IComponentContext;
struct TWalkEntry;
class TMyArchiveUpdateCallback;

class TFileGatherer {
 public:
  TFileGatherer(const IComponentContext& context, TMyArchiveUpdateCallback& table)
      : FContext(context), FTable(table) {}

  // Expands every file pattern of FileList in list order, then trims the table. Stops at the
  // first entry that cannot be packed faithfully (see Failed).
  void GatherFileList();
  // The archive about to be written: it, its volumes and their unpublished temporaries are
  // never gathered, so an archive inside its own source folder never packs itself.
  void ExcludeOutput(const WideString& archiveName);

  void AppendEntry(const WideString& name, const TWalkEntry& entry);
  void AppendUpdateItem(const WideString& name, FILETIME time, uint32_t attributes, int64_t size);
  void AddSpecDirectory(const WideString& dir);
  // Files whose names start with prefix and whose extension is mask (".*": any), in dir and,
  // with AddRecurseDirs, below it; and the folders.
  void CollectFiles(const WideString& dir, const WideString& mask, const WideString& prefix = WideString());
  void TrimTable();

  uint32_t ItemCount = 0;     // items stored
  uint32_t ItemCapacity = 0;  // current length of the four arrays
  int64_t TotalSize = 0;      // sum of the stored sizes

  // An unreadable folder, a broken link or a FIFO, socket or device fails gathering: nothing
  // is silently left out of a patch.
  bool Failed() const { return FailCode != 0; }
  int FailCode = 0;     // the component's message code; 0 = gathering succeeded
  WideString FailName;  // the entry concerned
  int FailError = 0;    // its OS error, 0 when there is none
  // Entries of the archive's own folder left out as its own files (the archive, its volumes,
  // companions, temporaries, second names, record and lock), by their names there, each once.
  std::vector<WideString> LeftOut;

 private:
  struct DirectoryId {
    uint64_t Device, Inode;
  };
  void Fail(int code, const WideString& name, int error);

  const IComponentContext& FContext;  // the entries, the root and the rules; the cancel
  TMyArchiveUpdateCallback& FTable;
  bool FHasOutput = false;
  DirectoryId FOutputDir{0, 0};  // the folder the archive is written to
  WideString FOutputBase;        // the archive's name within it
};
