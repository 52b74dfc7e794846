#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "SevenZip.h"
#include "TestSupport.h"

namespace {

// Linux's memory file of the library: on Windows it is laid out in the program's own memory.
#ifndef _WIN32
TEST(SevenZip, LibraryComesFromTheProgramsResourceNotFromAFile) {
  TSevenZip zip(nullptr);
  std::string maps = ReadFile("/proc/self/maps");
  EXPECT_EQ(maps.find("7z.so"), std::string::npos);
  EXPECT_NE(maps.find("memfd:7zip_library"), std::string::npos);
}
#endif

TEST(SevenZip, HandlersAnswerForTheirInterfaces) {
  TSevenZip zip(nullptr);
  ComPtr<ISetProperties> settings;
  EXPECT_EQ(TSevenZipProbe::OutArchive(zip)->QueryInterface(&IID_ISetProperties,
                                                            reinterpret_cast<void**>(settings.Receive())),
            S_OK);
  EXPECT_TRUE(settings);
  uint32_t items = 99;
  EXPECT_EQ(TSevenZipProbe::InArchive(zip)->Close(), S_OK);
  TSevenZipProbe::InArchive(zip)->GetNumberOfItems(&items);
  EXPECT_EQ(items, 0u);
}

TEST(SevenZip, TwoComponentsHoldTwoCopiesOfTheLibrary) {
  auto first = std::make_unique<TSevenZip>(nullptr);
  TSevenZip second(nullptr);
  EXPECT_NE(TSevenZipProbe::CreateObject(*first), TSevenZipProbe::CreateObject(second));
  first.reset();
  ComPtr<IInArchive> probe;
  EXPECT_EQ(TSevenZipProbe::CreateObject(second)(&CLSID_Format7z, &IID_IInArchive,
                                                 reinterpret_cast<void**>(probe.Receive())),
            S_OK);
  EXPECT_TRUE(probe);
}

TEST(SevenZip, ComponentsMadeOnSeveralThreadsAtOnceShareNothingUnguarded) {
  // Every construction sets process-wide state; under ThreadSanitizer an unguarded write races.
  // The components live until both threads are done: a library unloaded while another copy is
  // loaded at the same address would show the library's own statics, which no sanitizer sees into.
  std::unique_ptr<TSevenZip> made[2];
  std::vector<std::thread> threads;
  for (auto& zip : made) threads.emplace_back([&zip] { zip = std::make_unique<TSevenZip>(nullptr); });
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(made[0] && made[1]);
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
  zip.ReportError(10, u"");
  EXPECT_EQ(zip.ErrCode, 10);
  EXPECT_EQ(code, 10);
  EXPECT_EQ(text, "No files to add");
}

// The self-extracting setting keeps volume 1 large enough for the module and the 7-byte start
// of the archive (its 6-byte signature and more), whichever of the two setters comes last.
TEST(SevenZip, SelfExtractingSettingKeepsVolumeSizeAboveTheModule) {
  TempDir dir;
  WriteFile(dir / "module.sfx", std::string(1000, 'M'));
  WriteFile(dir / "empty.sfx", "");
  TSevenZip zip(nullptr);

  zip.SetVolumeSize(500);
  for (const char* module : {"missing.sfx", "empty.sfx"}) {
    zip.SFXModule = W(dir / module);
    zip.SetSFXCreate(true);
    EXPECT_FALSE(zip.SFXCreate()) << module;
    EXPECT_EQ(zip.VolumeSize(), 500);
  }

  zip.SFXModule = W(dir / "module.sfx");
  zip.SetSFXCreate(true);
  EXPECT_TRUE(zip.SFXCreate());
  EXPECT_EQ(zip.VolumeSize(), 1007);
  EXPECT_EQ(zip.SFXOffset, 1000);

  struct Case {
    int32_t value, stored;
  };
  const Case cases[] = {{999, 1007},  {1000, 1007}, {1003, 1007}, {1006, 1007},
                        {1007, 1007}, {1008, 1008}, {0, 0},       {-5, -5}};
  for (Case c : cases) {
    zip.SetVolumeSize(c.value);
    EXPECT_EQ(zip.VolumeSize(), c.stored) << c.value;
  }
  zip.SetSFXCreate(false);
  zip.SetVolumeSize(10);
  EXPECT_EQ(zip.VolumeSize(), 10);
}

TEST(SevenZip, OwnerDestroysItsComponent) {
#ifdef _WIN32
  // No memory file to count on Windows: the library is laid out in the program's own memory.
  auto copies = [] { return size_t(0); };
#else
  auto copies = [] {
    std::string maps = ReadFile("/proc/self/maps");
    size_t n = 0;
    for (size_t at = 0; (at = maps.find("memfd:7zip_library", at)) != std::string::npos; ++at) ++n;
    return n;
  };
#endif
  const size_t before = copies();
  {
    TComponent owner(nullptr);
    auto* zip = new TSevenZip(&owner);
    EXPECT_EQ(zip->Owner(), &owner);
#ifndef _WIN32
    EXPECT_GT(copies(), before);
#endif
  }
  EXPECT_EQ(copies(), before) << "the owner's end took the component and its library with it";
}

}  // namespace
