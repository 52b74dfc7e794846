// The windows' settings file, read and written whole the same way by both windows (where it lies is
// each window's own): a write goes to a temporary beside the file, is flushed, and is renamed over
// it, so a write that fails (a full disk, a crash) leaves the settings as they were.
#pragma once

#include <string>

#include "WindowSettings.h"

class TSettingsStore {
 public:
  // path: the settings file as the system names it (UTF-8 on Windows); its folder must exist for
  // a write to succeed.
  explicit TSettingsStore(std::string path) : FPath(std::move(path)) {}

  // The file's text; empty when there is none or it cannot be read.
  std::string ReadText() const;
  TWindowSettings Read() const;
  // Replaces the file's text whole; a settings file that cannot be written only loses what it
  // would keep, so a failure is passed over.
  void WriteText(const std::string& text) const;
  void Write(const TWindowSettings& settings) const { WriteText(settings.Text()); }

 private:
  std::string FPath;
};
