// Packing with the items of a previous archive reused: the result is what a full pack of the
// folder holds, only files proven by their bytes to equal the previous item at their path are
// copied, and the digests recorded beside an archive prove files only for that archive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "ItemDigests.h"
#include "Messages.h"
#include "ReuseFixture.h"
#include "ReuseProof.h"
#include "SevenZip.h"
#include "TestSupport.h"

namespace {

// The same bytes with one byte changed and four more at `at` solved for, so that the size and
// the CRC-32 stay those of data: CRC-32 is affine in the data, and any 32 consecutive bits reach
// every value, so the 32x32 system over GF(2) has one solution.
std::string CrcTwin(std::string data, size_t at) {
  const uint32_t wanted = Crc32(data);
  data[0] = char(data[0] ^ 0x5A);
  const uint32_t base = Crc32(data);
  uint32_t column[32];
  for (int bit = 0; bit < 32; ++bit) {
    std::string flipped = data;
    flipped[at + size_t(bit / 8)] = char(flipped[at + size_t(bit / 8)] ^ (1 << (bit % 8)));
    column[bit] = Crc32(flipped) ^ base;
  }
  // Gaussian elimination: rows are output bits, unknowns the 32 bits to flip.
  uint64_t rows[32];  // low 32 bits: coefficients, bit 32: right-hand side
  for (int r = 0; r < 32; ++r) {
    rows[r] = uint64_t((wanted ^ base) >> r & 1u) << 32;
    for (int bit = 0; bit < 32; ++bit) rows[r] |= uint64_t(column[bit] >> r & 1u) << bit;
  }
  for (int c = 0, r = 0; c < 32; ++c, ++r) {
    int pivot = r;
    while (pivot < 32 && !(rows[pivot] >> c & 1u)) ++pivot;
    if (pivot == 32) return {};
    std::swap(rows[r], rows[pivot]);
    for (int o = 0; o < 32; ++o)
      if (o != r && (rows[o] >> c & 1u)) rows[o] ^= rows[r];
  }
  for (int bit = 0; bit < 32; ++bit)
    if (rows[bit] >> 32 & 1u)
      data[at + size_t(bit / 8)] = char(data[at + size_t(bit / 8)] ^ (1 << (bit % 8)));
  return data;
}

// A listing as a full pack must match it: path, size, CRC, time, attributes, LZMA or not.
std::map<std::string, std::string> Comparable(const std::string& archive) {
  std::map<std::string, std::string> result;
  for (auto& item : ListWith7zz(archive)) {
    const std::string& method = item["Method"];
    const std::string kind = method.empty()                              ? "none"
                             : method.find("LZMA2") != std::string::npos ? "LZMA2"
                             : method.find("BCJ LZMA:") == 0             ? "BCJ LZMA"
                             : method.find("LZMA:") == 0                 ? "LZMA"
                                                                         : method;
    result[item["Path"]] =
        item["Size"] + " " + item["CRC"] + " " + item["Modified"] + " " + item["Attributes"] + " " + kind;
  }
  return result;
}

// Flips a bit in the packed data of the item at path, the archive keeping its size.
void DamagePackedData(const std::string& archive, const std::string& victim) {
  auto items = ByPath(archive);
  // Non-solid: packed streams follow the 32-byte start header in block order.
  uint64_t offset = 32;
  for (auto& [path, item] : items)
    if (!item["Block"].empty() && std::stoi(item["Block"]) < std::stoi(items[victim]["Block"]))
      offset += std::stoull(item["Packed Size"]);
  std::string bytes = ReadFile(archive);
  bytes[offset + 5000] = char(bytes[offset + 5000] ^ 0x40);
  WriteFile(archive, bytes);
}

TEST_F(Reuse, ResultExtractsAsAFullPackWithOnlyTheUnchangedFilesCopied) {
  // Renamed (same bytes, new path), removed, added, and changed at the same size.
  ASSERT_EQ(::rename((release + "/sub/config.ini").c_str(), (release + "/sub/settings.ini").c_str()), 0);
#ifdef _WIN32
  ASSERT_EQ(RunCommand("rm " + ShellQuote(release + "/中文目录/补丁说明.txt")),
            0);  // the C runtime's unlink takes no UTF-8
#else
  ASSERT_EQ(::unlink((release + "/中文目录/补丁说明.txt").c_str()), 0);
#endif
  WriteFile(release + "/added.txt", "a new file\n");
  WriteFile(release + "/sub/deeper/data.bin", RandomBytes(200000, 999));
  const std::string archive = dir / "new.z", full = dir / "full.z";
  int64_t tested = -1, testTotal = -1;  // verification's last progress report
  zip.OnTestProgress = [&](TObject*, const WideString&, int64_t done, int64_t total) {
    tested = done, testTotal = total;
  };

  ASSERT_EQ(PackReusing(archive, previous), 0);
  zip.OnTestProgress = nullptr;
  const TReuseFigures figures = zip.ReuseFigures;
  // Verification decodes the three compressed files only, and its progress ends complete.
  EXPECT_EQ(testTotal, FileSize(release + "/sub/settings.ini") + 11 + 200000);
  EXPECT_EQ(tested, testTotal);
  ASSERT_EQ(PackFolder(zip, release, full), 0);

  EXPECT_EQ(Comparable(archive), Comparable(full));
  const std::string out = dir / "out";
  ASSERT_EQ(RunCommand("7zz x -o" + ShellQuote(out) + " " + ShellQuote(archive) + " >/dev/null 2>&1"), 0);
  EXPECT_EQ(RunCommand("diff -r " + ShellQuote(release) + " " + ShellQuote(out)), 0);
  EXPECT_TRUE(BsdtarRestores(archive, dir / "out-bsdtar", release));

  // Copied: the previous archive's packed data; compressed anew: a full pack's.
  auto made = ByPath(archive), before = ByPath(previous), fresh = ByPath(full);
  const std::set<std::string> copied = {"readme.txt", "game.exe", "sub/engine.dll"};
  for (const char* path :
       {"readme.txt", "game.exe", "sub/engine.dll", "sub/settings.ini", "added.txt", "sub/deeper/data.bin"}) {
    const std::string expected =
        copied.count(path) ? before[path]["Packed Size"] : fresh[path]["Packed Size"];
    EXPECT_EQ(made[path]["Packed Size"], expected) << path;
  }
  EXPECT_EQ(figures.ReusedFiles, 3);
  EXPECT_EQ(figures.ReusedBytes, FileSize(release + "/readme.txt") + 240000 + 100000);
  EXPECT_EQ(figures.CompressedFiles, 3);  // settings.ini, added.txt, data.bin (empty.dat has no data)
  EXPECT_EQ(figures.CompressedBytes, FileSize(release + "/sub/settings.ini") + 11 + 200000);
}

// What no proof passes: the file is compressed anew, and the archive holds the file's bytes.
TEST_F(Reuse, AFileNotProvenEqualIsCompressedNotCopied) {
  const std::string victim = "sub/deeper/data.bin";
  struct Case {
    const char* what;
    bool toolMade;  // the previous archive made by this tool, with its digests: files proven by them
    std::function<void()> change;
  };
  const std::string original = ReadFile(release + "/" + victim);
  auto crcTwin = [&] {
    const std::string twin = CrcTwin(original, 100000);
    ASSERT_EQ(twin.size(), original.size());
    ASSERT_NE(twin, original);
    ASSERT_EQ(Crc32(twin), Crc32(original));
    WriteFile(release + "/" + victim, twin);
  };
  const Case cases[] = {
      {"same size, same CRC-32, other bytes", false, crcTwin},
      {"the same, against the previous archive's recorded digests", true, crcTwin},
      {"its packed data damaged in the previous archive", false, [&] { DamagePackedData(previous, victim); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.toolMade) {
      ASSERT_EQ(PackFolder(zip, source, previous), 0);
    }
    c.change();
    const std::string archive = dir / "new.z";
    ASSERT_EQ(PackReusing(archive, previous), 0);
    EXPECT_EQ(zip.ReuseFigures.ReusedFiles, 5);
    EXPECT_EQ(zip.ReuseFigures.ProvenByDigests, c.toolMade ? 5 : 0);
    EXPECT_EQ(zip.ReuseFigures.CompressedFiles, 1);
    const std::string out = dir / "out";
    ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(out) + " && 7zz x -o" + ShellQuote(out) + " " +
                         ShellQuote(archive) + " >/dev/null 2>&1"),
              0);
    EXPECT_EQ(RunCommand("diff -r " + ShellQuote(release) + " " + ShellQuote(out)), 0);
    // Put back for the next case.
    WriteFile(release + "/" + victim, original);
    ASSERT_EQ(RunCommand("rm -f " + ShellQuote(previous) + " " + ShellQuote(previous + ".digests") +
                         " && cd " + ShellQuote(source) + " && 7zz a -t7z -m0=LZMA -mx1 -ms=off " +
                         ShellQuote(previous) + " . >/dev/null"),
              0);
  }
}

// The digests this tool records beside an archive prove files by hashing them, but only for the
// archive they were recorded for, and only when the job trusts them; else the items are decoded.
TEST_F(Reuse, RecordedDigestsProveFilesOnlyForTheirOwnArchiveAndWhenTrusted) {
  ASSERT_EQ(PackFolder(zip, source, previous), 0);
  const std::string digests = previous + ".digests";
  const std::string recorded = ReadFile(digests);
  ASSERT_EQ(recorded.rfind("patchpacker-digests 1\narchive ", 0), 0u) << recorded;
  WriteFile(release + "/readme.txt", "changed notes\n");
  WideString trustAsked;
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int64_t byDigests, reused;
  };
  const Case cases[] = {
      {"recorded for it", [] {}, 5, 5},
      // The same size, every digest still matching a file: only the binding tells.
      {"recorded before the archive was damaged", [&] { DamagePackedData(previous, "sub/deeper/data.bin"); },
       0, 4},
      {"recorded for an earlier archive of the same name",
       [&] {
         WriteFile(source + "/added first.txt", "shifts every later item\n");
         ASSERT_EQ(PackFolder(zip, source, previous), 0);
         ASSERT_EQ(::unlink((source + "/added first.txt").c_str()), 0);
         WriteFile(digests, recorded);
       },
       0, 5},
      {"cut short", [&] { WriteFile(digests, recorded.substr(0, recorded.size() - 10)); }, 0, 5},
      {"missing", [&] { ASSERT_EQ(::unlink(digests.c_str()), 0); }, 0, 5},
  // POSIX owners and modes: chmod and chown mean nothing on Windows.
#ifndef _WIN32
      // Unsigned, a record is proof only when nobody but this user can have written it.
      {"unsigned, writable by the group and others", [&] { ASSERT_EQ(::chmod(digests.c_str(), 0666), 0); }, 0,
       5},
      {"unsigned, the record and archive another user's",
       [&] {
         for (const std::string& f : {digests, previous})
           if (::chown(f.c_str(), 65534, 65534) != 0) {
             ASSERT_EQ(::chmod(f.c_str(), 0646), 0);  // not root: others may write it instead
           }
       },
       0, 5},
#endif
      {"not trusted by the job",
       [&] {
         zip.OnTrustDigests = [&, now = ReadFile(digests)](TObject*, const WideString& name,
                                                           const std::string& bytes) {
           trustAsked = name;
           EXPECT_EQ(bytes, now);
           return false;
         };
       },
       0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(PackFolder(zip, source, previous), 0);
    c.arrange();
    const std::string archive = dir / "new.z";
    ASSERT_EQ(PackReusing(archive, previous), 0);
    zip.OnTrustDigests = nullptr;
    EXPECT_EQ(zip.ReuseFigures.ReusedFiles, c.reused);
    EXPECT_EQ(zip.ReuseFigures.ProvenByDigests, c.byDigests);
    EXPECT_EQ(zip.ReuseFigures.CompressedFiles, 6 - c.reused);
    EXPECT_TRUE(BsdtarRestores(archive, dir / "out", release));
    // The new archive's own digests are recorded, for the next release.
    ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(dir / "out")), 0);
    const std::string next = ReadFile(archive + ".digests");
    EXPECT_EQ(std::count(next.begin(), next.end(), '\n'), 2 + 6) << next;
  }
  EXPECT_EQ(trustAsked, W(digests));
}

// A record of digests is read whole or not at all: it may have been written by anyone.
TEST(ItemDigests, ARecordIsTakenOnlyWhenEveryLineIsWellFormed) {
  TItemDigests written;
  written.ArchiveSize = 123456;
  written.ArchiveSha.fill(0xab);
  written.Items[0] = {10, 0x0badf00d, {}};
  written.Items[7] = {uint64_t(1) << 40, 0xffffffff, {}};
  written.Items[7].Sha.fill(0x5c);
  const std::string text = written.Text();
  TItemDigests read;
  ASSERT_TRUE(TItemDigests::Parse(text, read)) << text;
  EXPECT_EQ(read.Text(), text);
  EXPECT_EQ(read.Items.at(7).Size, uint64_t(1) << 40);

  const std::string sha(64, 'a'), line0 = "patchpacker-digests 1\n", line1 = "archive 5 " + sha + "\n";
  const std::string bad[] = {
      "",
      line0,                                                // no archive line
      "patchpacker-digests 2\n" + line1,                    // another version
      line0 + line1.substr(0, line1.size() - 1),            // the last line does not end
      line0 + "archive 5 " + sha.substr(1) + "\n",          // a digest too short
      line0 + "archive -5 " + sha + "\n",                   // no size
      line0 + line1 + "item 1 3 0000000A " + sha + "\n",    // upper-case, as this tool never writes
      line0 + line1 + "item 1 3 000000a " + sha + "\n",     // a CRC too short
      line0 + line1 + "item 1 3 0000000a " + sha + " x\n",  // a field too many
      line0 + line1 + "item 1 3 0000000a " + sha + "\nitem 1 3 0000000a " + sha + "\n",  // one item twice
      line0 + line1 + "item  1 3 0000000a " + sha + "\n",                                // two spaces
  };
  for (const std::string& b : bad) {
    TItemDigests out = written;
    EXPECT_FALSE(TItemDigests::Parse(b, out)) << b;
    EXPECT_EQ(out.Text(), text) << "nothing taken: " << b;
  }
}

TEST_F(Reuse, ThePublishedArchiveItselfIsReusedAndReplaced) {
  const std::string archive = dir / "patch.z";
  ASSERT_EQ(RunCommand("cp " + ShellQuote(previous) + " " + ShellQuote(archive)), 0);
  WriteFile(release + "/readme.txt", "changed notes\n");
  ASSERT_EQ(PackReusing(archive, archive), 0);
  EXPECT_EQ(zip.ReuseFigures.ReusedFiles, 5);
  EXPECT_TRUE(BsdtarRestores(archive, dir / "out", release));
  EXPECT_EQ(FolderNames(dir.Path()).find(".partial"), std::string::npos);
}

// Verification skips decoding an item only when its packed bytes are those the proof decoded.
TEST_F(Reuse, VerificationDecodesAnItemWhosePackedBytesDifferFromTheProvenOnes) {
  TReuseState state;
  uint32_t osError = 0;
  const TLibraryStrings& strings = zip.LibraryStrings();
  CreateObjectFunc create = TSevenZipProbe::CreateObject(zip);
  ASSERT_EQ(state.Previous.Open(create, strings, W(previous), osError), 0);
  const std::vector<TPreviousItem>& items = state.Previous.Items();
  uint32_t damaged = TPreviousArchive::kNone;
  for (uint32_t i = 0; i < items.size(); ++i) {
    state.ReusedFrom.push_back(items[i].HasData ? i : TPreviousArchive::kNone);
    if (items[i].Path == u"game.exe") damaged = i;
  }
  ASSERT_NE(damaged, TPreviousArchive::kNone);
  std::string bytes = ReadFile(previous);
  const std::string copy = dir / "copy.z";
  bytes[items[damaged].Offset + 100] = char(bytes[items[damaged].Offset + 100] ^ 1);
  WriteFile(copy, bytes);

  const std::vector<bool> proven = ProvenByReuse(state, create, strings, W(copy));
  ASSERT_EQ(proven.size(), items.size());
  for (uint32_t i = 0; i < items.size(); ++i)
    EXPECT_EQ(proven[i], items[i].HasData && i != damaged) << U8(items[i].Path);
}

}  // namespace
