// patchpacker diff: what changed between a previous release (its manifest or its folder) and a
// folder; the same comparison chooses what pack --since packs.
#pragma once

#include <string>

#include "ReleaseSince.h"

// DiffSinceRelease, false after reporting the failure.
bool ComputeDiff(const std::string& previous, const std::string& folder, const std::string& archive,
                 const TReleaseReading& reading, TReleaseDiff& diff);
// The difference as JSON: {added, changed, added_folders, removed, removed_folders}.
std::string DiffJson(const TReleaseDiff& diff);
// The same members without the braces, for an object that holds more.
std::string DiffJsonMembers(const TReleaseDiff& diff);

int DiffCommand(const std::string& previous, const std::string& folder, bool json, bool followOutsideLinks);
