// patchpacker diff: what changed between a previous release (its manifest or its folder) and a
// folder; the same comparison chooses what pack --since packs.
#pragma once

#include <string>

#include "ReleaseDiff.h"

// How the releases of one run are read.
struct TReleaseReading {
  bool FollowOutsideLinks = false;  // links that leave a folder are walked to their targets
  std::string PreviousKey;          // the previous release must be a manifest signed by this key
};

// The difference between the previous release and folder (paths as given); the archive (and its temporaries),
// when given, is never part of the folder's release. False after reporting the failure.
bool ComputeDiff(const std::string& previous, const std::string& folder, const std::string& archive,
                 const TReleaseReading& reading, TReleaseDiff& diff);
// The difference as JSON: {added, changed, added_folders, removed, removed_folders}.
std::string DiffJson(const TReleaseDiff& diff);
// The same members without the braces, for an object that holds more.
std::string DiffJsonMembers(const TReleaseDiff& diff);

int DiffCommand(const std::string& previous, const std::string& folder, bool json, bool followOutsideLinks);
