// patchpacker pack: packs a folder (or, with --since, what changed since a previous release),
// verifies the archive and publishes it, signed when asked.
#pragma once

#include <QString>
#include <cstdint>

#include "KeyFiles.h"

class TSevenZip;

struct TPackOptions {
  QString Folder, Archive;  // an archive "-": standard output
  QString ShownArchive;     // the archive's name in messages, when not Archive
  int32_t VolumeSize = 0;   // 0: one file
  bool Quiet = false;
  bool FollowOutsideLinks = false;
  bool PackSince = false;  // pack only what changed since the previous release Since
  QString Since;           // the previous release: its manifest or its folder
  QString SinceKey;
  QString Reuse;      // a previous archive: files equal to its items keep their packed data
  bool Json = false;  // pack --since: the difference as JSON instead of the summary
  bool FailOnRemoved = false;
  QString SignKey;  // sign every volume with this secret key
  TPasswordSource Password;
};

int PackCommand(TSevenZip& zip, const TPackOptions& options);
