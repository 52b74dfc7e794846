#include "ReleaseSince.h"

#include <new>

#include "ManifestSigning.h"
#include "PublicPaths.h"
#include "SevenZip.h"
#include "SigningError.h"

namespace {

// A release as given: a folder (walked), or a manifest (read).
struct TGivenRelease {
  TRelease Release;
  WideString Folder;  // empty for a manifest
};

TGivenRelease LoadRelease(const std::string& given, const TReleaseReading& reading) {
  TGivenRelease r;
  const WideString path = TSevenZip::PathFromSystem(given);
  TPathFacts facts;
  if (int err = QueryPath(path, facts))
    throw TReleaseError("cannot read " + given + ": " + SystemErrorText(err));
  if (facts.Folder) {
    if (!reading.PreviousKey.empty())
      throw TReleaseError("--since-key needs a signed manifest, not a folder");
    r.Folder = path;
    r.Release = WalkRelease(path, {}, reading.FollowOutsideLinks);
    return r;
  }
  try {
    const std::string text = ReadManifestFile(path);
    if (!reading.PreviousKey.empty()) {
      try {  // the bytes parsed are the bytes whose signature was checked
        CheckManifestSignature(text, given, reading.PreviousKey);
      } catch (const TSigningError& e) {
        throw TReleaseError(e.what());
      }
    }
    try {
      r.Release = ParseManifest(text);
    } catch (const TReleaseError& e) {  // the manifest's faults say which manifest
      throw TReleaseError(std::string(e.what()) + " (in the manifest " + given + ")");
    }
  } catch (const std::bad_alloc&) {
    // Memory follows what a manifest describes; a manifest that describes more than this system
    // has room for is a failure of this job, not an abort.
    throw TReleaseError("manifest: not enough memory to read the manifest " + given);
  }
  return r;
}

}  // namespace

TReleaseDiff DiffSinceRelease(const std::string& previousText, const std::string& folderText,
                              const std::string& archiveText, const TReleaseReading& reading) {
  const WideString folder = TSevenZip::PathFromSystem(folderText);
  const WideString archive = TSevenZip::PathFromSystem(archiveText);
  TPathFacts target;
  const bool haveTarget = !archive.empty() && QueryPath(FolderPartOf(archive), target) == 0;
  const WideString base = NamePartOfPath(archive);
  auto skip = [&](uint64_t device, uint64_t inode, const WideString& name) {
    return haveTarget && device == target.Device && inode == target.Inode && IsArchiveOwnFile(name, base);
  };
  TGivenRelease previous = LoadRelease(previousText, reading);
  TRelease current = WalkRelease(folder, skip, reading.FollowOutsideLinks);
  return DiffReleases(previous.Release, previous.Folder, current, folder);
}
