/*
 * Tests TSevenZip::List on archives packed by this code and by 7zz. It covers damaged input,
 * volume sets with a missing or empty volume and the two ways of asking for one, and
 * self-extracting executables. The List fixture turns each OnListfile report into a Row. ListFile
 * clears the rows, sets SZFileName and returns List's result: the item count, or -1 on failure.
 * ListVolumes and ListSelfExtracting build on that fixture with a prepared three-volume set or an
 * SFX module.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "PackedFileReader.h"
#include "SevenZip.h"
#include "SevenZipContext.h"
#include "StreamReader.h"
#include "TestSupport.h"
#include "WidePath.h"

namespace {

// One OnListfile report, with its fields in the order of the handler's arguments.
struct Row {
  std::string name;
  int64_t index, size, packed, attr, crc;
  std::string method;
  double time;
};

// Appends four bytes that make the CRC-32 of the data come out as target.
std::string WithCrc(std::string data, uint32_t target) {
  uint32_t table[256];
  uint8_t inverse[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
    inverse[c >> 24] = uint8_t(i);
  }
  // The running register before the final inversion. For empty data it stays at its start value.
  uint32_t reg = 0xFFFFFFFFu;
  for (unsigned char b : data) reg = (reg >> 8) ^ table[(reg ^ b) & 0xFF];
  // The CRC is the inverted final register, so ~target is the register the appended bytes must
  // reach.
  uint32_t back = ~target;
  for (int k = 0; k < 4; ++k) {
    uint8_t idx = inverse[back >> 24];
    back = ((back ^ table[idx]) << 8) | idx;
  }
  back ^= reg;
  // Appended low byte first, the order in which the register would consume them.
  for (int k = 0; k < 4; ++k) data += char((back >> (8 * k)) & 0xFF);
  return data;
}

// A module shaped like a PE32 file whose section entry after the last one points at fallback.
std::string SfxModule(size_t size, uint32_t fallback) {
  // Overwrites four bytes at a fixed offset of MakeExecutable's image with fallback, in host byte
  // order.
  std::string module = MakeExecutable(size);
  std::memcpy(&module[372], &fallback, 4);
  return module;
}

class List : public ::testing::Test {
 protected:
  // Every report is kept, with its names converted to UTF-8 for comparison.
  void SetUp() override {
    zip.OnListfile = [this](TObject*, const WideString& name, int64_t index, int64_t size, int64_t packed,
                            int64_t attr, int64_t crc, const WideString& method, double time) {
      rows.push_back({U8(name), index, size, packed, attr, crc, U8(method), time});
    };
  }
  int32_t ListFile(const std::string& path) {
    rows.clear();
    zip.SZFileName = W(path);
    return zip.List();
  }
  // Packs a folder with 7zz; extra options go before the archive name.
  void PackWith7zz(const std::string& folder, const std::string& archive, const std::string& options = "") {
    // Packing "." from inside the folder stores names relative to it. A failed ASSERT here ends
    // only this helper, not the calling test.
    ASSERT_EQ(RunCommand("cd " + ShellQuote(folder) + " && 7zz a -t7z " + options + " " +
                         ShellQuote(archive) + " . >/dev/null 2>&1"),
              0);
  }
  TempDir dir;
  TSevenZip zip{nullptr};
  std::vector<Row> rows;
};

// The four items are a.txt, the empty file, the folder sub and sub's file. Rows must arrive with
// indexes 0 to 3 in order. Folders and empty files report method "None", and folders report the
// 0x10 attribute. In FileList the folder appears with a trailing backslash, beside the file inside
// it.
TEST_F(List, ArchiveOfTheComponentListsFoldersWithATrailingBackslashInFileListOnly) {
  std::string folder = dir / "p";
  MakeDirs(folder + "/sub");
  WriteFile(folder + "/a.txt", "alpha");
  WriteFile(folder + "/empty", "");
  WriteFile(folder + "/sub/b.txt", "beta");
  ASSERT_EQ(PackFolder(zip, folder, dir / "p.z"), 0);
  ASSERT_EQ(ListFile(dir / "p.z"), 4);
  EXPECT_EQ(zip.NumberOfFiles, 4);
  ASSERT_EQ(rows.size(), 4u);
  std::map<std::string, Row> byName;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].index, int64_t(i));
    byName[rows[i].name] = rows[i];
  }
  EXPECT_EQ(byName["sub"].method, "None");
  EXPECT_EQ(byName["sub"].size, 0);
  EXPECT_EQ(byName["sub"].attr, 0x10);
  EXPECT_EQ(byName["empty"].method, "None");
  EXPECT_EQ(byName["empty"].crc, 0);
  EXPECT_EQ(byName["a.txt"].method.substr(0, 5), "LZMA:");
  EXPECT_EQ(byName["sub\\b.txt"].size, 4);
  TWideStringArray expected = {u"sub\\"};
  EXPECT_NE(std::find(zip.FileList.FStrings.begin(), zip.FileList.FStrings.end(), u"sub\\"),
            zip.FileList.FStrings.end());
  EXPECT_NE(std::find(zip.FileList.FStrings.begin(), zip.FileList.FStrings.end(), u"sub\\b.txt"),
            zip.FileList.FStrings.end());
}

// A folder name outside ASCII, a CRC of all ones (checked as 4294967295, not -1) and a fixed
// modification time test each property of an archive that 7zz wrote.
TEST_F(List, ArchiveOfAnotherWriterReportsEveryProperty) {
  std::string folder = dir / "q";
  MakeDirs(folder + "/目录");
  WriteFile(folder + "/目录/ones.bin", WithCrc("crc of all ones", 0xFFFFFFFFu));
  WriteFile(folder + "/text.txt", std::string(5000, 't'));
#ifdef _WIN32
  ASSERT_EQ(RunCommand("touch -m -d @1700000000 " + ShellQuote(folder + "/text.txt")), 0);
#else
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};  // 2023-11-14 22:13:20 UTC
  ::utimensat(AT_FDCWD, (folder + "/text.txt").c_str(), times, 0);
#endif
  // -ms=off turns solid mode off, so the text file gets a packed size of its own between 0 and
  // 5000.
  PackWith7zz(folder, dir / "q.7z", "-m0=LZMA -mx=7 -ms=off");
  ASSERT_EQ(ListFile(dir / "q.7z"), 3);
  std::map<std::string, Row> byName;
  for (auto& r : rows) byName[r.name] = r;
  ASSERT_EQ(byName.count("目录\\ones.bin"), 1u);
  EXPECT_EQ(byName["目录\\ones.bin"].crc, 4294967295ll);
  EXPECT_EQ(byName["目录"].method, "None");
  EXPECT_EQ(byName["目录"].attr & 0x10, 0x10);
  EXPECT_EQ(byName["目录"].attr & 0x2000, 0);
  Row text = byName["text.txt"];
  EXPECT_EQ(text.size, 5000);
  EXPECT_GT(text.packed, 0);
  EXPECT_LT(text.packed, 5000);
  EXPECT_EQ(text.method.substr(0, 5), "LZMA:");
  // Time is a day count with the time of day as a fraction. Adding 8 hours to the UTC time of day
  // makes the expectation hold only where local time is UTC+8.
  EXPECT_NEAR(text.time, 45244.0 + (22.0 + 13.0 / 60 + 20.0 / 3600 + 8) / 24, 1e-6);  // local time, UTC+8
  // Cross-checks against 7zz's own listing. Slashes become backslashes to match List's names, and
  // CRCs are compared as eight uppercase hex digits. Items whose CRC 7zz leaves empty, such as the
  // folder, skip the CRC check.
  for (auto& item : ListWith7zz(dir / "q.7z")) {
    std::string name = item["Path"];
    for (char& c : name)
      if (c == '/') c = '\\';
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08llX", (unsigned long long)byName[name].crc);
    if (!item["CRC"].empty()) {
      EXPECT_EQ(item["CRC"], crc) << name;
    }
    EXPECT_EQ(item["Size"], std::to_string(byName[name].size)) << name;
  }
  EXPECT_NE(std::find(zip.FileList.FStrings.begin(), zip.FileList.FStrings.end(), W("目录\\")),
            zip.FileList.FStrings.end());
}

// Every bad input, from a missing file to random bytes, must give exactly one message, code 1 with
// the text "File not found" and the archive's name. It must also leave NumberOfFiles at -1 and
// report no rows.
TEST_F(List, BadInputEndsWithCodeOneAndNoItems) {
  std::string folder = dir / "r";
  MakeDirs(folder);
  WriteFile(folder + "/a.txt", std::string(20000, 'a'));
  PackWith7zz(folder, dir / "good.7z");
  std::string good = ReadFile(dir / "good.7z");
  std::string damaged = good;
  for (size_t i = 12; i < 32; ++i) damaged[i] = char(~damaged[i]);  // the start header
  std::string random = RandomBytes(4096, 1);
  struct Case {
    const char* name;
    std::string bytes;
    bool create;
  };
  const Case cases[] = {
      {"missing.z", "", false},
      {"text.z", "this is no archive at all", true},
      {"truncated.z", good.substr(0, good.size() / 2), true},
      {"damaged.z", damaged, true},
      {"random.z", random, true},
      {"empty.z", "", true},
  };
  for (const Case& c : cases) {
    if (c.create) WriteFile(dir / c.name, c.bytes);
    std::vector<int> codes;
    zip.OnMessage = [&](TObject*, int code, const std::string& text, const WideString& file) {
      codes.push_back(code);
      EXPECT_EQ(text, "File not found");
      EXPECT_EQ(U8(file), dir / c.name);
    };
    // A cancel requested before List must not survive the call: CancelRequested is expected false
    // afterwards.
    zip.Cancel();
    EXPECT_EQ(ListFile(dir / c.name), -1) << c.name;
    EXPECT_EQ(codes, std::vector<int>{1}) << c.name;
    EXPECT_EQ(zip.NumberOfFiles, -1);
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(zip.CancelRequested);
  }
  zip.OnMessage = nullptr;
  EXPECT_EQ(ListFile(dir / "good.7z"), 1) << "the handler is usable after failures";
}

// An exception from the handler stops only that item's report. All three items are still reported,
// counted and added to FileList.
TEST_F(List, HandlerThatThrowsLosesOnlyTheRestOfThatItem) {
  std::string folder = dir / "s";
  MakeDirs(folder);
  for (const char* name : {"a", "b", "c"}) WriteFile(folder + "/" + name, name);
  PackWith7zz(folder, dir / "s.7z");
  int calls = 0;
  zip.OnListfile = [&](TObject*, const WideString&, int64_t, int64_t, int64_t, int64_t, int64_t,
                       const WideString&, double) {
    ++calls;
    throw std::runtime_error("handler");
  };
  EXPECT_EQ(ListFile(dir / "s.7z"), 3);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(zip.FileList.FStringCount, 3);
}

// A 250000-byte file split into 100k volumes gives at least three volumes. OnSelectVolume records
// each request as title|description|pattern|initial folder, and answers from the front of answers.
// An empty queue returns false, which refuses the request.
class ListVolumes : public List {
 protected:
  void SetUp() override {
    List::SetUp();
    std::string folder = dir / "v";
    MakeDirs(folder);
    WriteFile(folder + "/big.bin", RandomBytes(250000, 3));
    WriteFile(folder + "/small.txt", "small");
    PackWith7zz(folder, dir / "name.7z", "-v100k");
    ASSERT_TRUE(FileExists(dir / "name.7z.003"));
    zip.OnSelectVolume = [this](const WideString& title, const WideString& description,
                                const WideString& pattern, const WideString& initialDir, WideString& picked) {
      asked.push_back(U8(title) + "|" + U8(description) + "|" + U8(pattern) + "|" + U8(initialDir));
      if (answers.empty()) return false;
      picked = W(answers.front());
      answers.erase(answers.begin());
      return true;
    };
  }
  std::vector<std::string> asked;
  std::vector<std::string> answers;
};

TEST_F(ListVolumes, SetListsThroughItsFirstVolumeWithoutAsking) {
  EXPECT_EQ(ListFile(dir / "name.7z.001"), 2);
  EXPECT_TRUE(asked.empty());
}

// With .002 missing, the search from .001 stops short, so the last volume is asked for first, with
// no pattern name or folder. Only after that is volume 2 asked for, with the set's pattern and
// folder. Refusing that second request fails the listing with code 1.
TEST_F(ListVolumes, MissingMiddleVolumeIsAskedForAfterTheLastOne) {
  MakeDirs(dir / "elsewhere");
  RunCommand("mv " + ShellQuote(dir / "name.7z.002") + " " + ShellQuote(dir / "elsewhere/name.7z.002"));
  RunCommand("cp " + ShellQuote(dir / "name.7z.003") + " " + ShellQuote(dir / "elsewhere/name.7z.003"));
  answers = {dir / "elsewhere/name.7z.003"};  // then cancel the request for volume 2
  EXPECT_EQ(ListFile(dir / "name.7z.001"), -1);
  EXPECT_EQ(zip.ErrCode, 1);
  const std::string folder = dir.Path() + "/";
  EXPECT_EQ(asked, (std::vector<std::string>{"Select last volume|-volumes|.*|",
                                             "Select volume|name.7z-volumes|name.7z.*|" + folder}));
  // Picking the moved volume when asked lets the listing through.
  asked.clear();
  answers = {dir / "elsewhere/name.7z.003", dir / "elsewhere/name.7z.002"};
  EXPECT_EQ(ListFile(dir / "name.7z.001"), 2);
  EXPECT_EQ(asked.size(), 2u);
}

// When OnOpenVolume is set it is asked for the missing middle volume instead of the dialog.
// Leaving the name unchanged makes List ask again with the same name. Only the third call gives
// the moved file.
TEST_F(ListVolumes, OpenVolumeHandlerIsAskedInsteadOfTheDialog) {
  RunCommand("mv " + ShellQuote(dir / "name.7z.002") + " " + ShellQuote(dir / "name.7z.002.moved"));
  answers = {dir / "name.7z.003"};
  std::vector<std::string> requests;
  zip.OnOpenVolume = [&](WideString& name, bool removable, bool&) {
    requests.push_back(U8(name));
    EXPECT_FALSE(removable);
    if (requests.size() < 3) return;  // retried with the same name
    name = W(dir / "name.7z.002.moved");
  };
  EXPECT_EQ(ListFile(dir / "name.7z.001"), 2);
  EXPECT_EQ(requests, std::vector<std::string>(3, dir / "name.7z.002"));
  EXPECT_EQ(asked.size(), 1u) << "only the last volume was asked for with the dialog";
}

// An empty volume fails the listing with code 1 when it is read. Neither the dialog nor
// OnOpenVolume is asked.
TEST_F(ListVolumes, EmptyVolumeCountsAsMissing) {
  WriteFile(dir / "name.7z.002", "");
  EXPECT_EQ(ListFile(dir / "name.7z.001"), -1);
  EXPECT_EQ(zip.ErrCode, 1);
  EXPECT_TRUE(asked.empty()) << "the read that needs it fails without a dialog";
  int requests = 0;
  zip.OnOpenVolume = [&](WideString&, bool, bool&) { ++requests; };
  EXPECT_EQ(ListFile(dir / "name.7z.001"), -1);
  EXPECT_EQ(requests, 0) << "nor a request";
}

TEST_F(ListVolumes, CancellingTheVolumeRequestInOpenVolumeEndsTheListing) {
  RunCommand("mv " + ShellQuote(dir / "name.7z.002") + " " + ShellQuote(dir / "name.7z.002.moved"));
  answers = {dir / "name.7z.003"};  // the last volume, when the search from .001 stops short
  int requests = 0;
  // Setting cancel ends the listing at once, with code 1, after a single request.
  zip.OnOpenVolume = [&](WideString&, bool, bool& cancel) {
    ++requests;
    cancel = true;
  };
  EXPECT_EQ(ListFile(dir / "name.7z.001"), -1);
  EXPECT_EQ(zip.ErrCode, 1);
  EXPECT_EQ(requests, 1) << "a cancelled request is not repeated";
  EXPECT_EQ(asked.size(), 1u) << "nor taken to the dialog: only the last volume was asked for";
}

// The archive is written directly after the module, so the module's size is the offset expected in
// SFXOffset. SFX creation is turned off again so later packs in the test are plain. EXPECT is used
// because the helper returns a value.
class ListSelfExtracting : public List {
 protected:
  // Packs a small tree behind a module and returns the archive's offset in the .exe.
  size_t MakeSfx(const std::string& module, const std::string& name) {
    std::string folder = dir / "t";
    MakeDirs(folder);
    WriteFile(folder + "/x.txt", "inside the self-extracting archive");
    WriteFile(dir / "module.sfx", module);
    zip.SFXModule = W(dir / "module.sfx");
    zip.SetSFXCreate(true);
    EXPECT_EQ(PackFolder(zip, folder, dir / name), 0);
    zip.SetSFXCreate(false);
    return module.size();
  }
};

// A 131072-byte module is found by scanning. Smaller modules rely on the value written by
// SfxModule, which must equal the module's size. A wrong value means no archive is found: the
// result is -1 with a single message of code 7.
TEST_F(ListSelfExtracting, SignatureIsFoundInTheWindowOrThroughTheModulesHeader) {
  struct Case {
    const char* name;
    std::string module;
    bool found;
  };
  const Case cases[] = {
      {"window.z", MakeExecutable(131072), true},
      {"fallback.z", SfxModule(40000, 40000), true},
      {"wrongfallback.z", SfxModule(40000, 12345), false},
      {"tiny.z", SfxModule(30000, 30000), true},  // a file of at most 65,541 bytes: only the fallback
  };
  for (const Case& c : cases) {
    size_t offset = MakeSfx(c.module, c.name);
    // PackFolder leaves SZFileName at the executable's name, which differs from the name passed
    // in, so the listing opens that file.
    std::string exe = U8(zip.SZFileName);
    std::vector<int> codes;
    zip.OnMessage = [&](TObject*, int code, const std::string&, const WideString&) { codes.push_back(code); };
    int32_t result = ListFile(exe);
    EXPECT_EQ(zip.SFXFound, c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(zip.SFXOffset, int64_t(offset)) << c.name;
      EXPECT_EQ(result, 1) << c.name;
    } else {
      EXPECT_EQ(result, -1) << c.name;
      EXPECT_EQ(codes, std::vector<int>{7}) << c.name;
    }
    zip.OnMessage = nullptr;
  }
  // A plain archive listed afterwards starts at its first byte.
  MakeDirs(dir / "plain");
  WriteFile(dir / "plain/a", "a");
  PackWith7zz(dir / "plain", dir / "plain.z");
  EXPECT_EQ(ListFile(dir / "plain.z"), 1);
  // SFXFound is reset by each List, so a plain archive after SFX ones reports false.
  EXPECT_FALSE(zip.SFXFound);
}

TEST_F(ListSelfExtracting, ExeWithoutArchiveIsCodeSeven) {
  WriteFile(dir / "setup.EXE", MakeExecutable(200000));
  EXPECT_EQ(ListFile(dir / "setup.EXE"), -1);
  EXPECT_EQ(zip.ErrCode, 7);
  EXPECT_FALSE(zip.SFXFound);
}

// A set of 200000-byte volumes behind a module. The second volume takes the executable's name with
// .002, and listing through setup.exe reaches the one item across both volumes.
TEST_F(ListSelfExtracting, SplitSelfExtractingSetNamesLaterVolumesAfterTheExe) {
  std::string folder = dir / "t";
  MakeDirs(folder);
  WriteFile(folder + "/r.bin", RandomBytes(200000, 9));
  WriteFile(dir / "module.sfx", MakeExecutable(131072));
  zip.SFXModule = W(dir / "module.sfx");
  zip.SetSFXCreate(true);
  zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs};
  zip.SZFileName = W(dir / "setup.z");
  zip.SetVolumeSize(200000);
  zip.AddRootDir = W(folder);
  zip.FileList.Clear();
  zip.FileList.Add(W(folder) + u"\\*.*");
  ASSERT_EQ(zip.Add(), 0);
  ASSERT_EQ(zip.VolumeNames.size(), 2u);
  EXPECT_EQ(U8(zip.VolumeNames[1]), dir / "setup.exe.002");
  EXPECT_EQ(ListFile(dir / "setup.exe"), 1);
}

}  // namespace
