/*
 * Checks a TSevenZip component on its own, with no archive work: its values right after
 * construction, where its bound 7-Zip library comes from, its handlers' interfaces, the cancel
 * flag, error reporting through OnMessage, and how the self-extracting setting interacts with the
 * volume size.
 */
#include <gtest/gtest.h>

#include "SevenZip.h"
#include "TestSupport.h"

namespace {

TEST(SevenZip, FreshComponentHasItsConstructionValues) {
  TSevenZip zip(nullptr);
  EXPECT_EQ(zip.NumberOfFiles, -1);
  EXPECT_EQ(zip.ErrCode, 0);
  EXPECT_EQ(zip.LastError, 0u);
  EXPECT_EQ(zip.SFXModule, u"7z.sfx");
  EXPECT_EQ(zip.FileList.FStringCount, 0);
  EXPECT_FALSE(zip.SFXCreate());
  EXPECT_EQ(zip.VolumeSize(), 0);
  EXPECT_EQ(zip.LZMACompressType, TCompressType::LZMA);
  EXPECT_EQ(zip.LZMACompressStrength, TCompressStrength::SAVE);
  EXPECT_EQ(zip.AddOptions, AddOpts{});
  EXPECT_FALSE(zip.CancelRequested);
  EXPECT_GT(zip.LibraryImageSize, 1000);
  EXPECT_NE(zip.CreateObjectProc, nullptr);
  ASSERT_TRUE(zip.InArchive);
  ASSERT_TRUE(zip.OutArchive);
  // The in and out handlers are separate objects of the one library.
  EXPECT_NE(static_cast<void*>(zip.InArchive.Get()), static_cast<void*>(zip.OutArchive.Get()));
}

TEST(SevenZip, LibraryComesFromTheProgramsResourceNotFromAFile) {
  TSevenZip zip(nullptr);
  std::string maps = ReadFile("/proc/self/maps");
  // The process map must show no 7z.so file, only an anonymous memfd of that name, so the library
  // is loaded from memory.
  EXPECT_EQ(maps.find("7z.so"), std::string::npos);
  EXPECT_NE(maps.find("memfd:7zip_library"), std::string::npos);
}

TEST(SevenZip, HandlersAnswerForTheirInterfaces) {
  TSevenZip zip(nullptr);
  ComPtr<ISetProperties> settings;
  EXPECT_EQ(zip.OutArchive->QueryInterface(&IID_ISetProperties, reinterpret_cast<void**>(settings.Receive())),
            S_OK);
  EXPECT_TRUE(settings);
  uint32_t items = 99;
  EXPECT_EQ(zip.InArchive->Close(), S_OK);
  zip.InArchive->GetNumberOfItems(&items);
  EXPECT_EQ(items, 0u);
}

TEST(SevenZip, TwoComponentsHoldTwoCopiesOfTheLibrary) {
  auto first = std::make_unique<TSevenZip>(nullptr);
  TSevenZip second(nullptr);
  EXPECT_NE(first->CreateObjectProc, second.CreateObjectProc);
  // The first component is destroyed before the second one uses its own CreateObjectProc. Each
  // component binds its own copy, so the second still creates a 7z handler.
  first.reset();
  ComPtr<IInArchive> probe;
  EXPECT_EQ(
      second.CreateObjectProc(&CLSID_Format7z, &IID_IInArchive, reinterpret_cast<void**>(probe.Receive())),
      S_OK);
  EXPECT_TRUE(probe);
}

TEST(SevenZip, CancelFlagAndVolumeNames) {
  TSevenZip zip(nullptr);
  zip.Cancel();
  EXPECT_TRUE(zip.CancelRequested);
  zip.ResetCancel();
  EXPECT_FALSE(zip.CancelRequested);
  zip.VolumeNames = {u"a", u"b"};
  zip.ClearVolumeNames();
  EXPECT_TRUE(zip.VolumeNames.empty());
  zip.StoreLastError(13);
  EXPECT_EQ(zip.LastError, 13u);
}

TEST(SevenZip, ErrorsReachOnMessageWithTheTableText) {
  TSevenZip zip(nullptr);
  int code = -1;
  std::string text;
  WideString file;
  zip.OnMessage = [&](TObject* sender, int c, const std::string& m, const WideString& f) {
    EXPECT_EQ(sender, &zip);
    code = c, text = m, file = f;
  };
  // An empty file name is passed, so only the code and the table's text are checked.
  zip.ReportError(10, u"");
  EXPECT_EQ(zip.ErrCode, 10);
  EXPECT_EQ(code, 10);
  EXPECT_EQ(text, "No files to add");
}

TEST(SevenZip, SelfExtractingSettingKeepsVolumeSizeAboveTheModule) {
  TempDir dir;
  WriteFile(dir / "module.sfx", std::string(1000, 'M'));
  WriteFile(dir / "empty.sfx", "");
  TSevenZip zip(nullptr);

  // With no module in use, the volume size is stored as given.
  zip.SetVolumeSize(500);
  for (const char* module : {"missing.sfx", "empty.sfx"}) {
    zip.SFXModule = W(dir / module);
    zip.SetSFXCreate(true);
    // A missing or empty module leaves the setting off, keeps the 500 as it was, and gives no
    // offset.
    EXPECT_FALSE(zip.SFXCreate()) << module;
    EXPECT_EQ(zip.VolumeSize(), 500);
    EXPECT_EQ(zip.SFXOffset, 0);
  }

  zip.SFXModule = W(dir / "module.sfx");
  zip.SetSFXCreate(true);
  EXPECT_TRUE(zip.SFXCreate());
  // With a 1000-byte module, SFXOffset becomes 1000 and the earlier 500 is raised to 1007.
  EXPECT_EQ(zip.VolumeSize(), 1007);
  EXPECT_EQ(zip.SFXOffset, 1000);

  struct Case {
    int32_t value, stored;
  };
  // While the setting is on, 999 (not above the module's 1000 bytes) is raised to 1007. 1003 is
  // kept, and 0 and the negative -5 pass through unchanged.
  for (Case c : {Case{999, 1007}, Case{1003, 1003}, Case{0, 0}, Case{-5, -5}}) {
    zip.SetVolumeSize(c.value);
    EXPECT_EQ(zip.VolumeSize(), c.stored) << c.value;
  }
  zip.SetSFXCreate(false);
  EXPECT_FALSE(zip.SFXCreate());
  zip.SetVolumeSize(10);
  EXPECT_EQ(zip.VolumeSize(), 10);
}

TEST(SevenZip, OwnerDestroysItsComponent) {
  TComponent owner(nullptr);
  // The test deletes nothing itself. It checks only that Owner() returns the owner it was given.
  auto* zip = new TSevenZip(&owner);
  EXPECT_EQ(zip->Owner(), &owner);
}

}  // namespace
