// The SHA-256 of each item's data, recorded beside an archive this tool made and verified
// (<archive>.digests), so that a later pack reusing that archive proves a file equal to an item by
// hashing the file instead of decoding the item. The record is bound to the archive's bytes by the
// archive's own size and SHA-256: a record written for another archive under the same name (an
// older one, or one another tool made) proves nothing and is not used.
//
// The text, one record per line, items by their index in the archive:
//   patchpacker-digests 1
//   archive <size> <sha256>
//   item <index> <size> <crc32> <sha256>
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "ArchiveTypes.h"
#include "Sha256.h"

using TSha256 = platform::Sha256Digest;
using TSha256Hasher = platform::Sha256Hasher;

struct TItemDigest {
  uint64_t Size = 0;
  uint32_t Crc = 0;
  TSha256 Sha{};
};

struct TItemDigests {
  uint64_t ArchiveSize = 0;
  TSha256 ArchiveSha{};
  std::map<uint32_t, TItemDigest> Items;  // by item index in the archive

  std::string Text() const;
  // Reads a record written by Text; false (and nothing taken) for anything else.
  static bool Parse(std::string_view text, TItemDigests& out);
};

// The size and SHA-256 of the whole file open as fd; 0 or the OS error.
[[nodiscard]] int HashOpenFile(int fd, uint64_t& size, TSha256& sha);

// <archive>.digests
WideString DigestsName(const WideString& archiveName);
// The archive's name a digests file is named after, or empty when the name is not one.
WideString ArchiveOfDigests(const WideString& digestsName);
inline constexpr int64_t kMaxDigestsSize = int64_t(64) << 20;  // a record larger is not read
