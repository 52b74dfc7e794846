#include "DiffCommand.h"

#include "CommandSupport.h"
#include "Json.h"
#include "ManifestSigning.h"
#include "OperatorTexts.h"
#include "PublicPaths.h"
#include "SigningError.h"
#include "StandardText.h"

namespace {

// A release as given on the command line: a folder (walked), or a manifest (read).
struct TGivenRelease {
  TRelease Release;
  WideString Folder;  // empty for a manifest
};

TGivenRelease LoadRelease(const std::string& given, const TReleaseReading& reading) {
  TGivenRelease r;
  const WideString path = ComponentPath(given);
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
  const std::string text = ReadManifestFile(path);
  if (!reading.PreviousKey.empty()) {
    try {  // the bytes parsed are the bytes whose signature was checked
      CheckManifestSignature(text, given, reading.PreviousKey);
    } catch (const TSigningError& e) {
      throw TReleaseError(e.what());
    }
  }
  r.Release = ParseManifest(text);
  return r;
}

std::string JsonList(const std::vector<WideString>& paths) {
  std::string out = "[";
  for (size_t i = 0; i < paths.size(); ++i) out += (i ? ", " : "") + json::Quote(paths[i]);
  return out + "]";
}

}  // namespace

bool ComputeDiff(const std::string& previousText, const std::string& folder, const std::string& archive,
                 const TReleaseReading& reading, TReleaseDiff& diff) {
  try {
    TPathFacts target;
    const bool haveTarget = !archive.empty() && QueryPath(FolderPartOf(ComponentPath(archive)), target) == 0;
    const WideString base = NamePartOfPath(ComponentPath(archive));
    auto skip = [&](uint64_t device, uint64_t inode, const WideString& name) {
      return haveTarget && device == target.Device && inode == target.Inode && IsArchiveOwnFile(name, base);
    };
    TGivenRelease previous = LoadRelease(previousText, reading);
    TRelease current = WalkRelease(ComponentPath(folder), skip, reading.FollowOutsideLinks);
    diff = DiffReleases(previous.Release, previous.Folder, current, ComponentPath(folder));
    return true;
  } catch (const TReleaseError& e) {
    PrintError(e.what());
    return false;
  }
}

std::string DiffJsonMembers(const TReleaseDiff& diff) {
  return "\"added\": " + JsonList(diff.Added) + ",\n \"changed\": " + JsonList(diff.Changed) +
         ",\n \"added_folders\": " + JsonList(diff.AddedFolders) +
         ",\n \"removed\": " + JsonList(diff.Removed) +
         ",\n \"removed_folders\": " + JsonList(diff.RemovedFolders);
}

std::string DiffJson(const TReleaseDiff& diff) {
  return "{" + DiffJsonMembers(diff) + "}\n";
}

int DiffCommand(const std::string& previous, const std::string& folder, bool json, bool followOutsideLinks) {
  TReleaseDiff diff;
  if (!ComputeDiff(previous, folder, std::string(), {followOutsideLinks, std::string()}, diff))
    return kExitFailure;
  if (json) {
    standard_text::Output(DiffJson(diff));
    return kExitSuccess;
  }
  auto print = [](const char* mark, const std::vector<WideString>& paths, const char* suffix) {
    for (const WideString& p : paths) standard_text::Output(mark + (" " + ShownPath(p)) + suffix + "\n");
  };
  print("A", diff.Added, "");
  print("M", diff.Changed, "");
  print("A", diff.AddedFolders, "/");
  print("D", diff.Removed, "");
  print("D", diff.RemovedFolders, "/");
  return kExitSuccess;
}
