// What a patch from one release to the next must carry: the files that are new or whose
// content differs, the new folders, and what was removed (which a launcher that only extracts
// cannot remove).
#pragma once

#include "ReleaseManifest.h"

struct TReleaseDiff {
  std::vector<WideString> Added, Changed;           // files, relative paths
  std::vector<WideString> AddedFolders;             // folders new in this release
  std::vector<WideString> Removed, RemovedFolders;  // gone since the previous release
  size_t UnchangedFiles = 0;                        // files left as they were: a patch leaves them out
  bool Empty() const { return Added.empty() && Changed.empty() && AddedFolders.empty(); }
};

// The previous release is a manifest, or a folder (previousFolder non-empty, previous walked
// but not hashed). Files are compared by content: a size that differs decides at once;
// otherwise both contents are hashed (the manifest holds the previous one's), never the time.
TReleaseDiff DiffReleases(TRelease& previous, const WideString& previousFolder, TRelease& current,
                          const WideString& currentFolder);
