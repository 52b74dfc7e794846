/*
 * Exercises TMyArchiveUpdateCallback, the object the archive library calls during an add, against
 * a TSevenZip whose fields the tests set directly. Each test builds a callback from the fixture's
 * context, fills its parallel name, size, time and attribute arrays by index, and then drives the
 * library-facing methods: path and properties, streams and progress, password and interfaces. Add
 * options are read from zip when a path is asked for, while the password is taken when the
 * callback is made. A last table checks the name=value list that BuildCompressionSettings derives
 * from zip.
 */
#include <gtest/gtest.h>

#include "CompressionSettings.h"
#include "SevenZip.h"
#include "SevenZipContext.h"
#include "TestSupport.h"
#include "UpdateCallback.h"
#include "WidePath.h"

namespace {

// Members are built in declaration order, so zip exists before context is constructed around it;
// swapping the two would hand context an unconstructed object.
class UpdateCallback : public ::testing::Test {
 protected:
  // Each call yields a fresh callback, so a table case never sees state left by an earlier one.
  ComPtr<TMyArchiveUpdateCallback> Make() {
    return ComPtr<TMyArchiveUpdateCallback>(TMyArchiveUpdateCallback::Create(&context));
  }
  TSevenZip zip{nullptr};
  TSevenZipContext context{zip};
};

TEST_F(UpdateCallback, ArchivePathsFollowTheRootAndNameRules) {
  struct Case {
    const char* root;
    AddOpts options;
    const char* stored;
    const char* expected;
  };
  const AddOpts none{};
  const Case cases[] = {
      {"D:\\PATCH\\", none, "D:\\patch\\sub\\a.txt", "sub\\a.txt"},
      {"D:\\PATCH\\", none, "d:\\Patch\\a.txt", "a.txt"},
      {"D:\\PATCH\\", none, "D:\\patch", "D:\\patch"},  // equals the root without its "\": not cut
      // On Linux "a:" is part of a name, never a drive: such names are stored as they are.
      {"", none, "D:\\patch\\a.txt", "D:\\patch\\a.txt"},
      {"", AddOpts{AddOptsEnum::AddIncludeDriveLetter}, "D:\\patch\\a.txt", "D:\\patch\\a.txt"},
      {"", none, "a:xconfig.ini", "a:xconfig.ini"},
      {"D:\\PATCH\\", none, "E:\\x\\a.txt", "E:\\x\\a.txt"},
      {"", AddOpts{AddOptsEnum::AddStoreOnlyFilename}, "sub\\a.txt", "a.txt"},
      {"", AddOpts{AddOptsEnum::AddStoreOnlyFilename}, "sub\\", ""},
      {"", none, "1:\\a.txt", "1:\\a.txt"},  // no ASCII letter before the colon
      {"/SRV/PATCH\\", none, "/srv/patch\\sub\\a.txt", "sub\\a.txt"},
  };
  for (const Case& c : cases) {
    auto callback = Make();
    // Options are set after Make and still take effect, so ArchivePath reads them from zip at call
    // time.
    zip.AddOptions = c.options;
    callback->FRootDir = W(c.root);
    callback->FNames = {W(c.stored)};
    callback->FSizes = {0};
    callback->FFileTimes = {FILETIME{}};
    callback->FAttributes = {0x20};
    EXPECT_EQ(U8(callback->ArchivePath(0)), c.expected) << c.root << " | " << c.stored;
  }
}

// Whatever the handler writes into name is stored verbatim, even a C: prefix that the root rules
// never produce.
TEST_F(UpdateCallback, RenamedPathIsStoredAsTheHandlerGaveIt) {
  auto callback = Make();
  callback->FNames = {u"a.txt"};
  zip.OnSetAddName = [](TObject*, uint32_t index, WideString& name) {
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(name, u"a.txt");
    name = u"C:x.txt";
  };
  EXPECT_EQ(callback->ArchivePath(0), u"C:x.txt");
}

TEST_F(UpdateCallback, PropertiesCarryTheirVariantTypesAndPathsCrossWithSlashes) {
  auto callback = Make();
  callback->FRootDir = u"/R\\";
  callback->FNames = {u"/r\\sub\\a.txt", u"/r\\sub"};
  callback->FSizes = {5000000000ll, 0};
  callback->FFileTimes = {FILETIME{1, 2}, FILETIME{}};
  // 0x10, the directory attribute bit, is what makes item 1 report kpidIsFolder as true (-1).
  callback->FAttributes = {0x21, 0x10};
  TPropVariant v(zip.LibraryStrings());
  ASSERT_EQ(callback->GetProperty(0, kpidPath, &v.Value), S_OK);
  EXPECT_EQ(v.Value.vt, VT_BSTR);
  EXPECT_EQ(v.AsText(), u"sub/a.txt");
  v.Clear();
  ASSERT_EQ(callback->GetProperty(0, kpidSize, &v.Value), S_OK);
  EXPECT_EQ(v.Value.vt, VT_UI8);
  EXPECT_EQ(v.AsUInt64(), 5000000000ull);
  ASSERT_EQ(callback->GetProperty(1, kpidIsFolder, &v.Value), S_OK);
  EXPECT_EQ(v.Value.vt, VT_BOOL);
  EXPECT_EQ(v.Value.boolVal, -1);
  ASSERT_EQ(callback->GetProperty(0, kpidAttributes, &v.Value), S_OK);
  EXPECT_EQ(v.AsUInt32(), 0x21u);
  ASSERT_EQ(callback->GetProperty(0, kpidLastWriteTime, &v.Value), S_OK);
  EXPECT_EQ(v.Value.vt, VT_FILETIME);
  EXPECT_EQ(FileTimeToU64(v.AsFileTime()), (2ull << 32) | 1);
  ASSERT_EQ(callback->GetProperty(0, kpidIsAnti, &v.Value), S_OK);
  EXPECT_EQ(v.Value.boolVal, 0);
  v.Clear();
  EXPECT_EQ(callback->GetProperty(0, kpidCRC, &v.Value), S_FALSE);
  EXPECT_EQ(v.Value.vt, VT_EMPTY);
}

// Addfile precedes a report's progress while no bytes of the current file were counted before, so
// reports 0 and 40 both announce A. File progress is the total minus the total at the file's first
// report, so B, begun after 100, shows 130 as 30. After Cancel the report still emits progress,
// then message 6 naming the current file, and returns S_FALSE.
TEST_F(UpdateCallback, ProgressReportsFireAddfileUntilBytesAreCountedAndCancelStopsAtTheReport) {
  auto callback = Make();
  callback->FNames = {u"A", u"B"};
  callback->FSizes = {100, 50};
  callback->FFileTimes = {FILETIME{}, FILETIME{}};
  callback->FAttributes = {0x20, 0x20};
  std::vector<std::string> events;
  zip.OnAddfile = [&](TObject*, const WideString& n, int64_t s) {
    events.push_back("add " + U8(n) + " " + std::to_string(s));
  };
  zip.OnProgress = [&](TObject*, const WideString& n, int64_t arc, int64_t file) {
    events.push_back("progress " + U8(n) + " " + std::to_string(arc) + " " + std::to_string(file));
  };
  zip.OnMessage = [&](TObject*, int code, const std::string&, const WideString& n) {
    events.push_back("message " + std::to_string(code) + " " + U8(n));
  };
  // SetCompleted takes the running total across all files, not a per-file count.
  auto report = [&](uint64_t c) { return callback->SetCompleted(&c); };
  auto stream = [&](uint32_t i) {
    ISequentialInStream* s = nullptr;
    EXPECT_EQ(callback->GetStream(i, &s), S_OK);
    ComPtr<ISequentialInStream>::Adopt(s);
  };
  stream(0);
  EXPECT_EQ(report(0), S_OK);
  EXPECT_EQ(report(40), S_OK);
  EXPECT_EQ(report(100), S_OK);
  stream(1);
  EXPECT_EQ(report(130), S_OK);
  zip.Cancel();
  EXPECT_EQ(report(140), S_FALSE);
  const std::vector<std::string> expected = {"add A 100",         "progress A 0 0",     "add A 100",
                                             "progress A 40 40",  "progress A 100 100", "add B 50",
                                             "progress B 130 30", "progress B 140 40",  "message 6 B"};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(zip.ErrCode, 6);
  EXPECT_TRUE(zip.CancelRequested);
}

// B is handed out inside A's first report, but that report still ends with A's 40 40. B is
// announced at the next report, counted from 40 (the total of the report it appeared in), so 60
// shows as 20.
TEST_F(UpdateCallback, ANextFileHandedOutDuringAReportNeverTakesThatReport) {
  auto callback = Make();
  callback->FNames = {u"A", u"B"};
  callback->FSizes = {100, 50};
  callback->FFileTimes = {FILETIME{}, FILETIME{}};
  callback->FAttributes = {0x20, 0x20};
  auto stream = [&](uint32_t i) {
    ISequentialInStream* s = nullptr;
    EXPECT_EQ(callback->GetStream(i, &s), S_OK);
    ComPtr<ISequentialInStream>::Adopt(s);
  };
  std::vector<std::string> events;
  // The library's worker hands out B's stream while the caller's thread is inside A's report:
  // forced here by doing it from the report's own handler.
  zip.OnAddfile = [&](TObject*, const WideString& n, int64_t s) {
    events.push_back("add " + U8(n) + " " + std::to_string(s));
    if (n == u"A") stream(1);
  };
  zip.OnProgress = [&](TObject*, const WideString& n, int64_t arc, int64_t file) {
    events.push_back("progress " + U8(n) + " " + std::to_string(arc) + " " + std::to_string(file));
  };
  stream(0);
  for (uint64_t c : {40, 60}) EXPECT_EQ(callback->SetCompleted(&c), S_OK);
  const std::vector<std::string> expected = {"add A 100", "progress A 40 40", "add B 50", "progress B 60 20"};
  EXPECT_EQ(events, expected);
}

// A kNotifyOpAnalyze request returns a readable stream of B's start, yet progress stays with A.
// Only the plain request (op 0) makes B current, and B is announced at the next report.
TEST_F(UpdateCallback, AnAnalysisRequestHandsOutAReaderButLeavesProgressWithTheCurrentFile) {
  TempDir dir;
  WriteFile(dir / "A", std::string(100, 'a'));
  WriteFile(dir / "B", "MZ and more");
  auto callback = Make();
  callback->FNames = {W(dir / "A"), W(dir / "B")};
  callback->FSizes = {100, 11};
  callback->FFileTimes = {FILETIME{}, FILETIME{}};
  callback->FAttributes = {0x20, 0x20};
  std::vector<std::string> started;
  zip.OnAddfile = [&](TObject*, const WideString& n, int64_t) { started.push_back(U8(NamePartOf(n))); };
  auto stream2 = [&](uint32_t i, uint32_t op) {
    ISequentialInStream* s = nullptr;
    EXPECT_EQ(callback->GetStream2(i, &s, op), S_OK);
    auto owner = ComPtr<ISequentialInStream>::Adopt(s);
    char head[2] = {};
    uint32_t got = 0;
    EXPECT_EQ(s->Read(head, 2, &got), S_OK);
    return std::string(head, got);
  };
  auto report = [&](uint64_t c) { EXPECT_EQ(callback->SetCompleted(&c), S_OK); };
  EXPECT_EQ(stream2(0, 0), "aa");
  report(40);
  EXPECT_EQ(stream2(1, kNotifyOpAnalyze), "MZ") << "the handler may look at the next file's start";
  report(60);
  EXPECT_EQ(started, std::vector<std::string>{"A"}) << "without B taking A's progress";
  EXPECT_EQ(stream2(1, 0), "MZ");
  report(110);
  EXPECT_EQ(started, (std::vector<std::string>{"A", "B"}));
}

// An empty password gives defined 0 and no string. A set one gives -1 and the text held when Make
// ran, because the later change to zip.Password is not seen.
TEST_F(UpdateCallback, PasswordIsDefinedOnlyWhenNotEmpty) {
  {
    auto callback = Make();
    int32_t defined = 5;
    BSTR password = nullptr;
    EXPECT_EQ(callback->CryptoGetTextPassword2(&defined, &password), S_OK);
    EXPECT_EQ(defined, 0);
    EXPECT_EQ(password, nullptr);
  }
  zip.Password = u"k";
  auto callback = Make();
  zip.Password = u"changed later";
  int32_t defined = 0;
  TLibraryString password(zip.LibraryStrings());
  EXPECT_EQ(callback->CryptoGetTextPassword2(&defined, password.Receive()), S_OK);
  EXPECT_EQ(defined, -1);
  EXPECT_EQ(TLibraryStrings::FromLibrary(password.Get()), u"k");
}

// IProgress and IArchiveUpdateCallback come back as the same pointer. An unknown IID returns
// E_NOINTERFACE and clears the out pointer, which starts non-null to show this. Each successful
// query adds a reference, hence the three Release calls.
TEST_F(UpdateCallback, AnswersItsInterfacesWithOneTableForProgressAndUpdate) {
  auto callback = Make();
  void* progress = nullptr;
  void* update = nullptr;
  void* unknown = nullptr;
  void* other = reinterpret_cast<void*>(1);
  ASSERT_EQ(callback->QueryInterface(&IID_IProgress, &progress), S_OK);
  ASSERT_EQ(callback->QueryInterface(&IID_IArchiveUpdateCallback, &update), S_OK);
  ASSERT_EQ(callback->QueryInterface(&IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(progress, update);
  EXPECT_EQ(callback->QueryInterface(&IID_IInStream, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  callback->Release(), callback->Release(), callback->Release();
}

// The LZMA levels give SAVE 0, FAST 3, NORMAL 5, MAXIMUM 7 and ULTRA 9, and s follows AddSolid. d
// appears only for a nonzero dictionary. he=on needs both AddEncryptFilename and a non-empty
// password. PPMd rows carry no X or s, and o and mem appear only when the PPMd sizes are nonzero.
TEST(CompressionSettings, ListFollowsTheMethodLevelAndOptions) {
  TSevenZip zip(nullptr);
  struct Case {
    TCompressType type;
    TCompressStrength strength;
    AddOpts options;
    uint8_t dictionary, ppmdSize, ppmdMem;
    const char16_t* password;
    std::string expected;
  };
  const Case cases[] = {
      {TCompressType::LZMA, TCompressStrength::MAXIMUM, AddOpts{}, 0, 0, 0, u"", "X=7 s=off 0=LZMA"},
      {TCompressType::LZMA, TCompressStrength::ULTRA,
       AddOpts{AddOptsEnum::AddSolid, AddOptsEnum::AddEncryptFilename}, 24, 0, 0, u"pw",
       "X=9 s=on d=24 0=LZMA he=on"},
      {TCompressType::LZMA, TCompressStrength::SAVE, AddOpts{AddOptsEnum::AddEncryptFilename}, 0, 0, 0, u"",
       "X=0 s=off 0=LZMA"},
      {TCompressType::LZMA, TCompressStrength::FAST, AddOpts{}, 0, 0, 0, u"", "X=3 s=off 0=LZMA"},
      {TCompressType::LZMA, TCompressStrength::NORMAL, AddOpts{}, 0, 0, 0, u"", "X=5 s=off 0=LZMA"},
      {TCompressType::PPMD, TCompressStrength::MAXIMUM, AddOpts{}, 0, 6, 24, u"", "0=PPMd o=10 mem=30"},
      {TCompressType::PPMD, TCompressStrength::MAXIMUM, AddOpts{}, 0, 0, 0, u"", "0=PPMd"},
  };
  for (const Case& c : cases) {
    zip.LZMACompressType = c.type;
    zip.LZMACompressStrength = c.strength;
    zip.AddOptions = c.options;
    zip.LZMAStrength = c.dictionary;
    zip.LPPMDsize = c.ppmdSize;
    zip.LPPMDmem = c.ppmdMem;
    zip.Password = c.password;
    std::string text;
    for (const TCompressionSetting& s : BuildCompressionSettings(zip)) {
      if (!text.empty()) text += ' ';
      text += U8(s.Name) + "=";
      // A setting's Value holds either a uint32_t or a WideString.
      if (auto n = std::get_if<uint32_t>(&s.Value))
        text += std::to_string(*n);
      else
        text += U8(std::get<WideString>(s.Value));
    }
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace
