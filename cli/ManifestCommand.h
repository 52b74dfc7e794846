// patchpacker manifest: a release's manifest (path, size, time and SHA-256 of every file), on
// standard output or published into a file.
#pragma once

#include <string>

#include "KeyFiles.h"

// Writes the manifest of folder to standard output (output empty) or into output; with signKey
// set, signs it into output.minisig (the password is asked before anything is written).
int ManifestCommand(const std::string& folder, const std::string& output, bool followOutsideLinks,
                    const std::string& signKey, const TPasswordSource& password);
