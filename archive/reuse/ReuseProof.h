// Reusing a previous archive's items: which files are proven to hold exactly an item's bytes (by
// decoding the item with the second decoder and comparing it with the file, on several threads, or
// by the digests recorded beside the archive), and, when the new archive is verified, which of its
// items carry those proven items' packed bytes unchanged, so they need not be decoded a second
// time. Only items the tool itself could have written are candidates, and a stream that goes on
// past the end of its item's data is never proven: it would carry hidden bytes into the new archive.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <vector>

#include "ItemDigests.h"
#include "PreviousArchive.h"

// The verdict on one candidate: proven equal, the file as the comparison opened it, and the SHA-256
// of its bytes (when proven).
struct TReuseVerdict {
  bool Proven = false;
  bool OpenedKnown = false;
  platform::FileStatus Opened;
  TSha256 Digest{};
};

// What a pack that reuses a previous archive carries from gathering to verification.
struct TReuseState {
  TPreviousArchive Previous;
  // For each gathered item: the previous item it is proven to equal (kNone: packed as new data).
  std::vector<uint32_t> ReusedFrom;
  // Verification may skip the items it finds carrying proven packed bytes (a single archive file
  // without a module in front: the layout ProvenByReuse reads).
  bool SkipProvenItems = true;
  // Items of the new archive that verification found carrying proven packed bytes.
  int32_t ProvenInNewArchive = 0;
};

// A file that may equal an item of the previous archive (same path and size).
struct TReuseCandidate {
  uint32_t Gathered = 0;  // the update table's index
  uint32_t Previous = 0;  // the previous archive's item index
  WideString FileName;
};

// Decodes the candidates' items of the previous archive (its packed bytes as read, with the
// second decoder) into comparisons with their files, calling report on this thread at the start,
// every interval and at the end with the bytes decoded so far. An item is proven when it decodes
// to exactly the file's bytes, with its CRC, and its stream ends exactly where its packed bytes do.
// The verdicts by previous item index (added to verdicts); false when cancelled. An exception of
// report stops the decoders and is raised once they have stopped.
bool ProveCandidates(const TPreviousArchive& previous, const std::vector<TReuseCandidate>& candidates,
                     const std::atomic<bool>& cancel, const std::function<void(uint64_t done)>& report,
                     std::map<uint32_t, TReuseVerdict>& verdicts);

// Proves the candidates whose previous item has a digest in digests (recorded for the previous
// archive, of the item's size and CRC-32) by hashing their files on several threads: a file is
// proven when it holds exactly the item's size and its SHA-256 is the one recorded. Their verdicts
// go into verdicts by previous item index; the candidates without a digest are returned, for
// ProveCandidates. report is called on this thread before and after, with the bytes hashed.
std::vector<TReuseCandidate> ProveByDigests(const TItemDigests& digests, const TPreviousArchive& previous,
                                            const std::vector<TReuseCandidate>& candidates,
                                            const std::atomic<bool>& cancel,
                                            const std::function<void(uint64_t done)>& report,
                                            std::map<uint32_t, TReuseVerdict>& verdicts);

// The items of the new archive fileName (flags by item index) whose packed bytes equal, byte
// for byte, those of the previous item proven for their path, and whose record (size, packed
// size, CRC, method) equals that item's: decoding them again would decode exactly what the
// proof decoded and compared. Empty when the new archive's layout cannot be read.
std::vector<bool> ProvenByReuse(TReuseState& state, CreateObjectFunc createObject,
                                const TLibraryStrings& strings, const WideString& fileName);
