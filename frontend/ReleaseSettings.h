// The release settings the settings dialog (设置) of both windows edits: the secret key that signs
// what is published, the previous full archive whose unchanged files a pack keeps, and the previous
// release (its manifest or its folder) a patch is made against. Kept in the window's settings text.
#pragma once

#include <string>

#include "WindowSettings.h"

struct TReleaseSettings {
  std::string SigningKey;    // empty: the job does not sign
  std::string ReuseArchive;  // empty: every file is compressed
  std::string SinceRelease;  // empty: the whole folder is packed
};

TReleaseSettings ReadReleaseSettings(const TWindowSettings& settings);
// Stores the values; an empty one is removed from the text.
void WriteReleaseSettings(TWindowSettings& settings, const TReleaseSettings& release);

// Why the values cannot be used, for the operator, in Chinese; empty when each set value names
// what it must. Checked when the dialog is confirmed; the job checks again when it runs.
std::string ReleaseSettingsFault(const TReleaseSettings& release);
