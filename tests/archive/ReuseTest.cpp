// Packing with the items of a previous archive reused: the result is what a full pack of the
// folder holds, only files proven by their bytes to equal the previous item at their path are
// copied, and an unusable previous archive, a cancel or a change fails the job with nothing
// published.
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
#include "PatchTreeFixture.h"
#include "ReuseProof.h"
#include "SevenZip.h"
#include "TestSupport.h"

namespace {

uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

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

std::map<std::string, std::map<std::string, std::string>> ByPath(const std::string& archive) {
  std::map<std::string, std::map<std::string, std::string>> result;
  for (auto& item : ListWith7zz(archive)) result[item["Path"]] = item;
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

// Rewrites an archive made with its header stored plainly (-mhc=off): edit may change the packed
// streams and the header; the start header's offset, size and both CRCs follow.
void RewriteArchive(const std::string& path, const std::function<void(std::string&, std::string&)>& edit) {
  std::string bytes = ReadFile(path);
  auto get = [&](size_t at, int n) {
    uint64_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = v << 8 | uint8_t(bytes[at + size_t(k)]);
    return v;
  };
  auto put = [&](size_t at, int n, uint64_t v) {
    for (int k = 0; k < n; ++k) bytes[at + size_t(k)] = char(v >> (8 * k));
  };
  std::string streams = bytes.substr(32, get(12, 8)), header = bytes.substr(32 + get(12, 8), get(20, 8));
  edit(streams, header);
  put(12, 8, streams.size());
  put(20, 8, header.size());
  put(28, 4, Crc32(header));
  put(8, 4, Crc32(bytes.substr(12, 20)));
  WriteFile(path, bytes.substr(0, 32) + streams + header);
}

// Sets every LZMA coder's declared dictionary in a plain header.
void DeclareDictionary(std::string& header, uint32_t size) {
  const std::string lzma("\x03\x01\x01\x05", 4);
  for (size_t at = header.find(lzma); at != std::string::npos; at = header.find(lzma, at + 1))
    for (int k = 0; k < 4; ++k) header[at + 5 + size_t(k)] = char(size >> (8 * k));
}

// A number as a 7z header writes it in n bytes after the first: the first byte's n high bits set,
// its other bits the number's highest ones, then the low bytes, least significant first.
std::string Number7z(uint64_t value, int n) {
  std::string out(1, char(uint8_t(0xFF << (8 - n)) | uint8_t(value >> (8 * n))));
  for (int k = 0; k < n; ++k) out += char(value >> (8 * k));
  return out;
}

// Declares the one item of a plain header shorter than the data its stream holds: its unpacked
// size becomes declared and its CRC that of the first declared bytes, so the stream goes on past
// the item's end with data no listing shows.
void DeclareShorterItem(std::string& header, const std::string& data, uint64_t declared) {
  const std::string size = "\x0c" + Number7z(data.size(), 2);
  const size_t at = header.find(size);
  ASSERT_NE(at, std::string::npos);
  header.replace(at + 1, 3, Number7z(declared, 2));
  std::string crc(4, '\0'), shorter(4, '\0');
  for (int k = 0; k < 4; ++k)
    crc[size_t(k)] = char(Crc32(data) >> (8 * k)),
    shorter[size_t(k)] = char(Crc32(data.substr(0, declared)) >> (8 * k));
  const size_t c = header.find(crc);
  ASSERT_NE(c, std::string::npos);
  header.replace(c, 4, shorter);
}

// Lets the packed stream of a one-item archive go on past the stream's end: bytes appended to it
// and its packed size (the first number of the header's pack info) grown to match.
void ExtendOnlyStream(std::string& streams, std::string& header, const std::string& extra) {
  ASSERT_EQ(header.substr(0, 6), std::string("\x01\x04\x06\x00\x01\x09", 6));
  const std::string size = Number7z(streams.size(), 2);
  ASSERT_EQ(header.substr(6, 3), size);
  streams += extra;
  header.replace(6, 3, Number7z(streams.size(), 2));
}

class Reuse : public PatchTreeFixture {
 protected:
  void SetUp() override {
    PatchTreeFixture::SetUp();
    zip.VerifyBeforePublish = true;
    zip.OnMessage = [&](TObject*, int code, const std::string&, const WideString&) { codes.push_back(code); };
    previous = dir / "previous.z";
    // Made at another level than the tool's, so a copied item is told from one compressed anew
    // by its packed size; still LZMA and not solid, as reuse requires.
    ASSERT_EQ(RunCommand("cd " + ShellQuote(source) + " && 7zz a -t7z -m0=LZMA -mx1 -ms=off " +
                         ShellQuote(previous) + " . >/dev/null"),
              0);
    // The next release: the same folder made afresh (every time new).
    release = dir / "release";
    ASSERT_EQ(RunCommand("cp -r " + ShellQuote(source) + " " + ShellQuote(release)), 0);
  }

  // Packs release with previous reused into archive; Add's result.
  int32_t PackReusing(const std::string& archive, const std::string& reuse) {
    zip.ReuseArchive = W(reuse);
    const int32_t result = PackFolder(zip, release, archive);
    zip.ReuseArchive.clear();
    return result;
  }

  TSevenZip zip{nullptr};
  std::vector<int> codes;
  std::string previous, release;
};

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

TEST_F(Reuse, APreviousArchiveThatCannotBeReusedFailsTheJobWithTheArchiveKept) {
  const std::string archive = dir / "published.z";
  WriteFile(archive, "the archive published before");
  struct Case {
    const char* what;
    std::string make;  // a shell command making "p.z" (or what the case names) in dir
    std::string name;
    int code;
  };
  const std::string in = "cd " + ShellQuote(source) + " && 7zz a -t7z ";
  const std::string to = " " + ShellQuote(dir / "p.z") + " . >/dev/null";
  const Case cases[] = {
      {"missing", "true", "p.z", kErrPreviousNotArchive},
      {"not an archive", "echo text > " + ShellQuote(dir / "p.z"), "p.z", kErrPreviousNotArchive},
      {"cut short", in + "-m0=LZMA -ms=off" + to + " && truncate -s 60000 " + ShellQuote(dir / "p.z"), "p.z",
       kErrPreviousNotArchive},
      {"solid", in + "-m0=LZMA -ms=on" + to, "p.z", kErrPreviousNotReusable},
      {"LZMA2", in + "-ms=off" + to, "p.z", kErrPreviousNotReusable},
      {"encrypted", in + "-m0=LZMA -ms=off -psecret" + to, "p.z", kErrPreviousNotReusable},
      {"a volume set", in + "-m0=LZMA -ms=off -v100k" + to, "p.z.001", kErrPreviousVolumeSet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(RunCommand("rm -f " + ShellQuote(dir / "p.z") + "* && " + c.make), 0);
    codes.clear();
    EXPECT_EQ(PackReusing(archive, dir / c.name), -1);
    EXPECT_EQ(zip.ErrCode, c.code);
    EXPECT_EQ(codes, std::vector<int>{c.code});
    EXPECT_EQ(ReadFile(archive), "the archive published before");
    EXPECT_FALSE(FileExists(dir / ".partial-published.z"));
    zip.ClearErrors();
  }
}

#ifndef _WIN32  // a limit on file sizes, which Windows does not have
// No room for the private copy of the previous archive (a full disk or $TMPDIR, here a file size
// limit) is said as such, naming the folder of the copy: the previous archive is not at fault.
TEST_F(Reuse, NoRoomForThePreviousArchivesCopyIsNamedAsSuch) {
  const std::string archive = dir / "published.z";
  WriteFile(archive, "the archive published before");
  int32_t result;
  {
    FileSizeLimit limit(100000);  // the previous archive is some 500 kB
    result = PackReusing(archive, previous);
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(codes, std::vector<int>{kErrCouldNotCreateFile});
  EXPECT_EQ(zip.LastError, uint32_t(EFBIG));
  EXPECT_EQ(ReadFile(archive), "the archive published before");
}
#endif

// Only items the tool itself could have written are copied: another filter, other LZMA bits, a
// dictionary no launcher should have to allocate, or a stream that goes on past its item (hidden
// bytes) would otherwise be published for every player's reader to meet. Their files are
// compressed anew, and the figures say how many.
TEST_F(Reuse, ItemsTheToolWouldNotWriteAreCompressedAnew) {
  const std::string p = dir / "p.z", archive = dir / "new.z";
  const std::string in = "cd " + ShellQuote(release) + " && 7zz a -t7z -ms=off -mhc=off ";
  struct Case {
    const char* what;
    std::string make;  // makes p.z from files of the release
    std::function<void()> tamper;
    int64_t notReusable;  // files whose previous item is not the tool's kind
  };
  MakeDirs(dir / "hidden/sub/deeper");
  WriteFile(dir / "hidden/sub/deeper/data.bin",
            ReadFile(release + "/sub/deeper/data.bin") + "hidden bytes that travel on");
  const Case cases[] = {
      {"the Delta filter", in + "-m0=Delta:4 -m1=LZMA " + ShellQuote(p) + " . >/dev/null", [] {}, 6},
      {"the SPARC filter", in + "-m0=SPARC -m1=LZMA " + ShellQuote(p) + " . >/dev/null", [] {}, 6},
      {"LZMA with eight literal context bits", in + "-m0=LZMA:lc=8:lp=4 " + ShellQuote(p) + " . >/dev/null",
       [] {}, 6},
      {"LZMA with four literal and position bits",
       in + "-m0=LZMA:lc=4:pb=4 " + ShellQuote(p) + " . >/dev/null", [] {}, 6},
      {"a declared dictionary of 4 GiB", in + "-m0=LZMA " + ShellQuote(p) + " . >/dev/null",
       [&] { RewriteArchive(p, [](std::string&, std::string& header) { DeclareDictionary(header, ~0u); }); },
       6},
      {"a stream that goes on past its item",
       "cd " + ShellQuote(dir / "hidden") + " && 7zz a -t7z -ms=off -mhc=off -m0=LZMA " + ShellQuote(p) +
           " sub/deeper/data.bin >/dev/null",
       [&] {
         RewriteArchive(p, [&](std::string&, std::string& header) {
           DeclareShorterItem(header, ReadFile(dir / "hidden/sub/deeper/data.bin"),
                              FileSize(release + "/sub/deeper/data.bin"));
         });
       },
       0},
      {"bytes after the end of its stream within its packed size",
       in + "-m0=LZMA " + ShellQuote(p) + " sub/deeper/data.bin >/dev/null",
       [&] {
         RewriteArchive(p, [](std::string& streams, std::string& header) {
           ExtendOnlyStream(streams, header, "hidden bytes that travel on");
         });
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(RunCommand("rm -f " + ShellQuote(p) + " && " + c.make), 0);
    c.tamper();
    ASSERT_EQ(PackReusing(archive, p), 0);
    EXPECT_EQ(zip.ReuseFigures.ReusedFiles, 0);
    EXPECT_EQ(zip.ReuseFigures.NotReusableFiles, c.notReusable);
    for (auto& [path, item] : ByPath(archive)) {
      const std::string& method = item["Method"];
      EXPECT_TRUE(method.empty() || method.rfind("LZMA:", 0) == 0 || method.rfind("BCJ LZMA:", 0) == 0)
          << path << ": " << method;
    }
    EXPECT_EQ(RunCommand("7zz t " + ShellQuote(archive) + " >/dev/null 2>&1"), 0);
    EXPECT_TRUE(BsdtarRestores(archive, dir / "out", release));
    ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(dir / "out")), 0);
  }
}

// Somebody who may write the previous archive rewrites an item's packed bytes once the new
// archive's temporary appears (its proof is over, the handler is about to copy): the new archive
// never carries them, whether the item was proven by its digests or by decoding. The job fails,
// naming the previous archive, unless it was published before the write, whole and sound.
TEST_F(Reuse, BytesWrittenIntoThePreviousArchiveDuringTheJobNeverReachTheNewOne) {
  WriteFile(release + "/big.bin", RandomBytes(12 << 20, 77));
  struct Case {
    const char* what;
    bool digests;
  };
  for (const Case c : {Case{"proven by its digests", true}, Case{"proven by decoding", false}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(PackFolder(zip, release, previous), 0);
    if (!c.digests) {
      ASSERT_EQ(::unlink((previous + ".digests").c_str()), 0);
    }
    const std::string archive = dir / "new.z";
    auto items = ByPath(previous);
    uint64_t end = 32;  // the end of big.bin's packed bytes: streams lie in block order
    for (auto& [path, item] : items)
      if (!item["Block"].empty() && std::stoi(item["Block"]) <= std::stoi(items["big.bin"]["Block"]))
        end += std::stoull(item["Packed Size"]);
    std::atomic<bool> finished{false}, wrote{false};
    std::thread writer([&] {
      const std::string partial = dir / ".partial-new.z";
      while (!finished) {
        if (FileExists(partial)) {
          const int fd = ::open(previous.c_str(), O_WRONLY);
          const std::string junk = RandomBytes(4096, 5);
          wrote = fd >= 0 && ::pwrite(fd, junk.data(), junk.size(), off_t(end - junk.size())) == 4096;
          ::close(fd);
          return;
        }
        std::this_thread::yield();
      }
    });
    codes.clear();
    const int32_t result = PackReusing(archive, previous);
    finished = true;
    writer.join();
    ASSERT_TRUE(wrote);
    EXPECT_GT(zip.ReuseFigures.ReusedFiles, 0);
    if (result == 0) {
      EXPECT_EQ(RunCommand("7zz t " + ShellQuote(archive) + " >/dev/null 2>&1"), 0);
      EXPECT_TRUE(BsdtarRestores(archive, dir / "out", release));
    } else {
      EXPECT_EQ(codes, std::vector<int>{kErrFileChanged});
      EXPECT_FALSE(FileExists(archive));
      EXPECT_FALSE(FileExists(archive + ".digests"));
    }
    ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(dir / "out") + " " + ShellQuote(archive) + "*"), 0);
    zip.ClearErrors();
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

// A cancel during the proof (its first progress report comes before the handler starts), or
// while the handler copies and compresses, leaves the archive as it was.
TEST_F(Reuse, ACancelWhileReusingLeavesThePreviousArchive) {
  const std::string archive = dir / "patch.z";
  ASSERT_EQ(RunCommand("cp " + ShellQuote(previous) + " " + ShellQuote(archive)), 0);
  const std::string before = ReadFile(archive);
  for (bool duringProof : {true, false}) {
    SCOPED_TRACE(duringProof ? "during the proof" : "while the handler writes");
    bool handlerStarted = false;
    zip.OnAddfile = [&](TObject*, const WideString&, int64_t) { handlerStarted = true; };
    zip.OnProgress = [&](TObject*, const WideString&, int64_t, int64_t) {
      if (duringProof || handlerStarted) zip.Cancel();
    };
    codes.clear();
    EXPECT_NE(PackReusing(archive, archive), 0);
    EXPECT_EQ(handlerStarted, !duringProof);
    zip.OnProgress = nullptr;
    zip.OnAddfile = nullptr;
    EXPECT_EQ(zip.ErrCode, kErrUserCanceled);
    EXPECT_TRUE(ReadFile(archive) == before);
    EXPECT_EQ(FolderNames(dir.Path()).find(".partial"), std::string::npos);
    zip.ClearErrors();
  }
}

// A progress handler that throws during the proof stops it; Add raises the exception after
// clean-up, with nothing written.
TEST_F(Reuse, AnExceptionOfAProgressHandlerDuringTheProofPassesThroughAdd) {
  const std::string archive = dir / "patch.z";
  ASSERT_EQ(RunCommand("cp " + ShellQuote(previous) + " " + ShellQuote(archive)), 0);
  const std::string before = ReadFile(archive);
  zip.OnProgress = [&](TObject*, const WideString&, int64_t, int64_t) {
    throw std::runtime_error("handler");
  };
  EXPECT_THROW(PackReusing(archive, archive), std::runtime_error);
  zip.OnProgress = nullptr;
  EXPECT_TRUE(ReadFile(archive) == before);
  EXPECT_EQ(FolderNames(dir.Path()).find(".partial"), std::string::npos);
  EXPECT_FALSE(zip.CancelRequested);
}

// A reused file is checked for changes as a compressed one is: one rewritten at its size after
// the proof read it fails the job.
TEST_F(Reuse, AReusedFileChangedAfterItsProofFailsTheJob) {
  const std::string archive = dir / "patch.z", victim = release + "/game.exe";
  bool changed = false;
  zip.OnTestProgress = [&](TObject*, const WideString&, int64_t, int64_t) {
    if (changed) return;
    changed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the clock's tick
    WriteFile(victim, MakeExecutable(240000).replace(1000, 4, "XXXX"));
  };
  EXPECT_EQ(PackReusing(archive, previous), -1);
  EXPECT_TRUE(changed);
  EXPECT_EQ(zip.ErrCode, kErrFileChanged);
  EXPECT_FALSE(FileExists(archive));
}

// Another job renames a newer archive over the previous one while this job proves its files, or
// while it compresses (the proof is over, the previous archive being also the name published, as
// a full pack that reuses itself): the job fails, naming the previous archive, publishes nothing it
// did not prove and never replaces the newer archive with one built from the older.
TEST_F(Reuse, APreviousArchiveReplacedUnderItsNameDuringTheJobFailsItAndTheNewerOneStands) {
  const std::string other = dir / "other.z";
  struct Case {
    const char* when;
    bool duringProof;     // else once the handler writes
    std::string archive;  // the name published
  };
  const Case cases[] = {{"during the proof", true, dir / "new.z"},
                        {"while compressing, over the name published", false, previous}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    ::unlink(previous.c_str());
    ASSERT_EQ(RunCommand("cd " + ShellQuote(source) + " && 7zz a -t7z -m0=LZMA -mx1 -ms=off " +
                         ShellQuote(previous) + " . >/dev/null"),
              0);
    WriteFile(release + "/version.txt", "newer release");
    ASSERT_EQ(PackFolder(zip, release, other), 0);
    const std::string newer = ReadFile(other);
    ::unlink((release + "/version.txt").c_str());
    bool replaced = false;
    auto replace = [&] {
      replaced = true;
#ifdef _WIN32
      std::filesystem::rename(other, previous);  // the C runtime's rename replaces nothing
#else
      ASSERT_EQ(::rename(other.c_str(), previous.c_str()), 0);
#endif
    };
    zip.OnProgress = [&](TObject*, const WideString& name, int64_t, int64_t) {
      // The proof reports under the previous archive's name.
      if (!replaced && c.duringProof && U8(name) == previous) replace();
    };
    zip.OnAddfile = [&](TObject*, const WideString&, int64_t) {
      if (!replaced && !c.duringProof) replace();
    };
    codes.clear();
    EXPECT_EQ(PackReusing(c.archive, previous), -1);
    zip.OnProgress = nullptr;
    zip.OnAddfile = nullptr;
    EXPECT_TRUE(replaced);
    EXPECT_EQ(codes, std::vector<int>{kErrFileChanged});
    EXPECT_TRUE(ReadFile(previous) == newer) << "the newer archive was replaced";
    if (c.archive != previous) {
      EXPECT_FALSE(FileExists(c.archive));
    }
    EXPECT_EQ(FolderNames(dir.Path()).find(".partial"), std::string::npos);
    zip.ClearErrors();
  }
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
