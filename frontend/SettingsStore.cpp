#include "SettingsStore.h"

#include "SigningError.h"
#include "SigningFiles.h"

namespace {
// A settings text is a few lines; a larger file is no settings file of this program's.
constexpr size_t kLargestSettingsFile = size_t(1) << 20;
}  // namespace

std::string TSettingsStore::ReadText() const {
  try {
    return signing_files::ReadWholeFile(FPath, kLargestSettingsFile).value_or(std::string());
  } catch (const TSigningError&) {
    return std::string();
  }
}

TWindowSettings TSettingsStore::Read() const {
  TWindowSettings settings;
  settings.Parse(ReadText());
  return settings;
}

void TSettingsStore::WriteText(const std::string& text) const {
  try {
    signing_files::ReplaceFile(FPath, text);
  } catch (const TSigningError&) {
  }
}
