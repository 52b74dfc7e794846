// patchpacker list: the items of an archive, as text columns or JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveTypes.h"

class TSevenZip;

// An item as the listing shows it; plain folders are left out, as in the window.
struct TListedItem {
  WideString Path;
  int64_t Size, Packed;
  std::optional<uint32_t> Crc;  // folders and empty files carry none
  FILETIME Modified;            // UTC, as the header holds it
};

// Lists the files of zip.SZFileName into items (folders, whatever their other attributes, are
// left out); the component's item count, or -1.
int32_t ListItems(TSevenZip& zip, std::vector<TListedItem>& items);

int ListCommand(TSevenZip& zip, const std::string& archive, bool json);
