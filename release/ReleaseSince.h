// The patch since a previous release: what changed between that release (its manifest or its
// folder) and a folder, read the same way by pack --since, diff and the window's job.
#pragma once

#include <string>

#include "ReleaseDiff.h"

// How the releases of one run are read.
struct TReleaseReading {
  bool FollowOutsideLinks = false;  // links that leave a folder are walked to their targets
  std::string PreviousKey;          // the previous release must be a manifest signed by this key
};

// The difference between the previous release and folder (paths as the system names them); the
// archive (and its temporaries), when given, is never part of the folder's release. Throws
// TReleaseError saying why a release cannot be read.
TReleaseDiff DiffSinceRelease(const std::string& previous, const std::string& folder,
                              const std::string& archive, const TReleaseReading& reading);
