/*
 * Checks TSettingsStore, which keeps the window settings in one file: a missing file reads as
 * empty text, each write replaces the file whole and leaves no temporary behind, and a name taken
 * by a folder is passed over on write and read as empty.
 */
#include <gtest/gtest.h>

#include "SettingsStore.h"
#include "TestSupport.h"

namespace {

TEST(SettingsStore, AWriteReplacesTheFileWholeAndLeavesNothingBeside) {
  TempDir dir;
  const TSettingsStore store(dir / "patchpacker.conf");
  EXPECT_EQ(store.ReadText(), "") << "no file yet";
  TWindowSettings settings;
  settings.SetValue(kSourceFolderSetting, "/srv/patch; with a separator");
  settings.SetValue(kArchiveNameSetting, "/srv/www/补丁.z");
  store.Write(settings);
  settings.SetValue(kSigningKeySetting, "/home/me/release.key");
  store.Write(settings);
  EXPECT_EQ(store.Read().Text(), settings.Text());
  EXPECT_EQ(store.Read().Value(kSourceFolderSetting), "/srv/patch; with a separator");
  // ls -A also lists dot-named entries, so any leftover temporary fails this comparison.
  EXPECT_EQ(RunCommand("test \"$(ls -A " + ShellQuote(dir.Path()) + ")\" = patchpacker.conf"), 0)
      << "the temporary went with the rename";
}

TEST(SettingsStore, AFileThatCannotBeReplacedKeepsWhatStandsThereAndIsReadAsEmpty) {
  TempDir dir;
  MakeDirs(dir / "taken");
  WriteFile(dir / "taken/inside", "kept");
  const TSettingsStore store(dir / "taken");
  TWindowSettings settings;
  settings.SetValue(kSourceFolderSetting, "/srv/patch");
  store.Write(settings);  // passed over: the window only loses what it would keep
  EXPECT_EQ(ReadFile(dir / "taken/inside"), "kept");
  EXPECT_EQ(store.ReadText(), "");
}

}  // namespace
