// The packing job every front end runs (the command line and both windows), free of any toolkit:
// it compares the folder with a previous release when one is named, gives the component the job,
// packs, verifies and publishes, and returns one record of the outcome, its figures or its failure.
// The front ends only show the record, each in its own words.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "PackFailure.h"
#include "ReleaseDiff.h"
#include "SevenZip.h"

class TJobSigning;

// A pack as the operator asks for it; paths are the bytes of the names as the system has them.
struct TPackRequest {
  std::string Folder;   // the folder packed
  std::string Archive;  // the published name
  int32_t VolumeSize = 0;
  std::string Reuse;     // a previous archive whose items are taken over; empty: none
  std::string Since;     // a previous release: only what changed since it is packed; empty: all
  std::string SinceKey;  // the previous release must be a manifest signed by this key; empty: any
  // The signing attached to the component for this job, whose figures the record carries; null
  // when the job does not sign.
  const TJobSigning* Signing = nullptr;
};

// What a pack did: a failure, or the figures of what it published.
struct TPackResult {
  TPackFailure Failure;              // Stage None when the archive was published
  bool Unchanged = false;            // Since named a release and nothing was added or changed: nothing packed
  std::optional<TReleaseDiff> Diff;  // the difference with the release Since names
  TWideStringArray Volumes;          // the published names, first volume first
  int64_t Files = 0, Bytes = 0;      // files packed (folders not counted) and their bytes
  int64_t ArchiveBytes = 0;          // the published archive's size, every volume together
  int32_t TestedByLibrary = 0;       // items verification left to the library's own test
  bool Reused = false;               // items of a previous archive were taken over (Reuse)
  TReuseFigures Reuse;
  double Seconds = 0;        // packing, verifying and publishing
  double VerifySeconds = 0;  // of Seconds, verifying (from its first report)
  int SignedVolumes = 0;     // volumes signed
  double SigningSeconds = 0;

  bool Published() const { return !Failure.Failed() && !Unchanged; }
};

class TPackJob {
 public:
  explicit TPackJob(TSevenZip& zip) : FZip(zip) {}

  // Compares the folder with the release request.Since names (walked as the component walks it
  // when packing), into result.Diff. False when the job goes no further: a failure of stage
  // SinceRelease, or nothing added or changed (Unchanged). True without a release to compare with.
  bool CompareWithRelease(const TPackRequest& request, TPackResult& result);
  // Packs the folder (only the diff's new folders and new and changed files when result.Diff
  // holds one), verifies and publishes it, and fills result. starting, when given, is called
  // just before packing begins: false stops the job there, as cancelled.
  void Pack(const TPackRequest& request, TPackResult& result, const std::function<bool()>& starting = {});

 private:
  TSevenZip& FZip;
};

// The size of what zip's last Add published: every volume, or the one file.
int64_t PublishedBytes(const TSevenZip& zip);
