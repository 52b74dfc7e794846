// patchpacker pack: packs a folder (or, with --since, what changed since a previous release),
// verifies the archive and publishes it, signed when asked.
#pragma once

#include <cstdint>
#include <string>

#include "KeyFiles.h"

class TSevenZip;

struct TPackOptions {
  std::string Folder, Archive;  // an archive "-": standard output
  std::string ShownArchive;     // the archive's name in messages, when not Archive
  int32_t VolumeSize = 0;       // 0: one file
  bool Quiet = false;
  bool FollowOutsideLinks = false;
  bool PackSince = false;  // pack only what changed since the previous release Since
  std::string Since;       // the previous release: its manifest or its folder
  std::string SinceKey;
  std::string Reuse;  // a previous archive: files equal to its items keep their packed data
  bool Json = false;  // pack --since: the difference as JSON instead of the summary
  bool FailOnRemoved = false;
  std::string SignKey;  // sign every volume with this secret key
  TPasswordSource Password;
};

int PackCommand(TSevenZip& zip, const TPackOptions& options);
