// The component's stored settings: applied in published order through the setters, and refused
// with the property named when a value cannot be applied.
#include <gtest/gtest.h>

#include <stdexcept>

#include "SevenZip.h"
#include "StoredSettings.h"
#include "TestSupport.h"

namespace {

bool BindNothing(TSevenZip&, const std::string&, const std::string& handler) {
  return handler == "KnownHandler";
}

TEST(StoredSettings, ValuesThatCannotBeAppliedAreRefusedNamingTheProperty) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"VolumeSize = 12x", "stored setting VolumeSize: not a number: 12x"},
      {"SFXCreate = yes", "stored setting SFXCreate: not true or false: yes"},
      {"AddOptions = AddRecurseDirs", "stored setting AddOptions: not a set: AddRecurseDirs"},
      {"AddOptions = [AddRecurseDirs, Fast]", "stored setting AddOptions: unknown element Fast"},
      {"LZMACompressType = BZIP2", "stored setting LZMACompressType: unknown value BZIP2"},
      {"OnProgress = NoSuchHandler", "stored setting OnProgress: no handler NoSuchHandler"},
      {"Colour = red", "stored settings: unknown property Colour"},
      {"just a line", "stored settings: no '=' in: just a line"},
  };
  for (const Case& c : cases) {
    TSevenZip zip(nullptr);
    try {
      ApplyStoredSettings(zip, c.text, BindNothing);
      ADD_FAILURE() << c.text << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.error) << c.text;
    }
  }
}

TEST(StoredSettings, PropertiesApplyInPublishedOrderWhateverTheirOrderInTheText) {
  TempDir dir;
  WriteFile(dir / "module.sfx", std::string(1000, 'M'));
  // SFXCreate is published before SFXModule: when it is applied the module is still the
  // default, missing one, so the setting does not take: the published order decides.
  TSevenZip zip(nullptr);
  ApplyStoredSettings(zip, "SFXModule = " + dir / "module.sfx" + "\nSFXCreate = true\nVolumeSize = 500\n",
                      BindNothing);
  EXPECT_FALSE(zip.SFXCreate());
  EXPECT_EQ(zip.VolumeSize(), 500);
  EXPECT_EQ(U8(zip.SFXModule), dir / "module.sfx");

  // VolumeSize is published after SFXCreate: its guard sees the module.
  TSevenZip second(nullptr);
  second.SFXModule = W(dir / "module.sfx");
  ApplyStoredSettings(second, "VolumeSize = 500\nSFXCreate = true\n", BindNothing);
  EXPECT_TRUE(second.SFXCreate());
  EXPECT_EQ(second.VolumeSize(), 1007);
}

TEST(StoredSettings, TheWindowsStoredSettingsVerifyBeforePublishing) {
  TSevenZip zip(nullptr);
  std::vector<std::string> bound;
  ApplyStoredSettings(zip, StoredSettingsText(),
                      [&](TSevenZip&, const std::string& event, const std::string& h) {
                        bound.push_back(event + "=" + h);
                        return true;
                      });
  EXPECT_TRUE(zip.VerifyBeforePublish);
  EXPECT_EQ(zip.LZMACompressStrength, TCompressStrength::MAXIMUM);
  EXPECT_EQ(zip.AddOptions, AddOpts{AddOptsEnum::AddRecurseDirs});
  EXPECT_EQ(bound,
            (std::vector<std::string>{"OnListfile=SevenZip1Listfile", "OnAddfile=SevenZip1Addfile",
                                      "OnProgress=SevenZip1Progress", "OnPreProgress=SevenZip1PreProgress",
                                      "OnExtractOverwrite=SevenZip1ExtractOverwrite",
                                      "OnTestProgress=SevenZip1TestProgress"}));
}

}  // namespace
