// A previous archive that cannot be reused fails the job with the archive kept, and items the
// tool itself would not have written (another filter, other LZMA bits, a dictionary too large, a
// stream going on past its item) are compressed anew.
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

}  // namespace
