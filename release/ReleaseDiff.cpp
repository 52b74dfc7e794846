/*
 * Sorts the current release's files into added, changed or unchanged against the previous release,
 * and lists the files and folders that disappeared. A map from the previous paths to their files
 * picks the candidates; only same-path, same-size files are hashed, and those hashes are written
 * into the releases passed in. Folders are compared as sets of paths.
 */
#include "ReleaseDiff.h"

#include <map>
#include <set>

TReleaseDiff DiffReleases(TRelease& previous, const WideString& previousFolder, TRelease& current,
                          const WideString& currentFolder) {
  // These pointers into previous.Files stay valid, because HashRelease only fills in fields and
  // never adds or removes files.
  std::map<WideString, TReleaseFile*> before;
  for (TReleaseFile& f : previous.Files) before[f.Path] = &f;
  // Only a file of the same path and size can be unchanged: those are hashed, on both sides
  // when the previous release is a folder.
  std::set<WideString> candidates;
  for (const TReleaseFile& f : current.Files) {
    auto it = before.find(f.Path);
    if (it != before.end() && it->second->Size == f.Size) candidates.insert(f.Path);
  }
  auto isCandidate = [&](const TReleaseFile& f) { return candidates.count(f.Path) > 0; };
  HashRelease(currentFolder, current, isCandidate);
  // With no previous folder, the previous hashes already come from the manifest, so only the
  // current side is read.
  if (!previousFolder.empty()) HashRelease(previousFolder, previous, isCandidate);

  TReleaseDiff diff;
  std::set<WideString> now;
  for (const TReleaseFile& f : current.Files) {
    now.insert(f.Path);
    auto it = before.find(f.Path);
    if (it == before.end())
      diff.Added.push_back(f.Path);
    else if (it->second->Size != f.Size || it->second->Sha256 != f.Sha256)
      diff.Changed.push_back(f.Path);
    else
      ++diff.UnchangedFiles;
  }
  // A second pass against the set of current paths finds the removed files, in the previous
  // release's order.
  for (const TReleaseFile& f : previous.Files)
    if (!now.count(f.Path)) diff.Removed.push_back(f.Path);
  const std::set<WideString> foldersBefore(previous.Folders.begin(), previous.Folders.end());
  const std::set<WideString> foldersNow(current.Folders.begin(), current.Folders.end());
  for (const WideString& d : current.Folders)
    if (!foldersBefore.count(d)) diff.AddedFolders.push_back(d);
  for (const WideString& d : previous.Folders)
    if (!foldersNow.count(d)) diff.RemovedFolders.push_back(d);
  return diff;
}
