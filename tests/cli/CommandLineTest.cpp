// The program's command line, run as a build server runs it: the built executable in a child
// process, with no display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "PatchTreeFixture.h"
#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using CommandLine = PatchTreeFixture;

TEST_F(CommandLine, PackWritesTheWindowsArchiveAndSumsItUp) {
  std::string archive = dir / "patch.z";
  ProgramRun r = Program("pack " + ShellQuote(source) + " " + ShellQuote(archive));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "no progress in a pipe";
  EXPECT_NE(r.out.find("packed 7 files, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("into " + Shown(archive) + ": "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("own test"), std::string::npos)
      << "every item verified by the second decoder: " << r.out;
  EXPECT_EQ(RunCommand("7zz t " + ShellQuote(archive) + " >/dev/null 2>&1"), 0);
  std::set<std::string> paths;
  for (auto& item : ListWith7zz(archive)) {
    paths.insert(item["Path"]);
    if (item["Folder"] == "+" || item["Size"] == "0") continue;
    EXPECT_EQ(item["Method"].rfind("LZMA:", 0) == 0 || item["Method"].rfind("BCJ LZMA:", 0) == 0, true)
        << item["Path"] << " " << item["Method"];
  }
  EXPECT_EQ(paths, (std::set<std::string>{"emptydir", "empty.dat", "game.exe", "readme.txt", "sub",
                                          "sub/config.ini", "sub/deeper", "sub/deeper/data.bin",
                                          "sub/engine.dll", "中文目录", "中文目录/补丁说明.txt"}));
  std::string technical;
  RunCommand("7zz l -slt " + ShellQuote(archive) + " | grep '^Solid = '", &technical);
  EXPECT_EQ(technical, "Solid = -\n");
  EXPECT_TRUE(BsdtarRestores(archive, dir / "restored", source));

  // Volumes.
  ASSERT_EQ(
      Program("pack --volume-size 200000 " + ShellQuote(source) + " " + ShellQuote(dir / "vol.z")).status, 0);
  EXPECT_EQ(FileSize(dir / "vol.z.001"), 200000);
  EXPECT_EQ(RunCommand("7zz t " + ShellQuote(dir / "vol.z.001") + " >/dev/null 2>&1"), 0);
}

// A tree 2,000 folders deep packs under the usual limit of 1,024 open descriptors (a walk holding
// its folders open would run out near 500 levels) and a small stack and extracts as it was. Halfway down, a
// link to a folder outside is followed: its ".." is not the folder it was reached from, and the walk still
// finds its way back.
// Wine resolves every file by its whole Linux path, level by level: 2,000 levels take many
// minutes and come near PATH_MAX, and a Windows program has no limit of 1,024 descriptors.
TEST(CommandLineDepth, TwoThousandLevelsPackWithinTheOpenFileLimit) {
  SKIP_UNDER_WINE();
  TempDir dir;
  const std::string source = dir / "src", archive = dir / "deep.z", out = dir / "out";
  MakeDirs(source);
  MakeDirs(dir / "outside/inner");
  WriteFile(dir / "outside/inner/o.txt", "outside");
  int fd = ::open(source.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < 2000; ++level) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0) << level;
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0) << level;
    fd = next;
    if (level == 1000) {
      ASSERT_EQ(::symlinkat((dir / "outside").c_str(), fd, "link"), 0);
    }
    if (level % 500 == 499) {  // a file now and then on the way down
      const int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT, 0644);
      ASSERT_EQ(::write(file, "deep", 4), 4);
      ::close(file);
    }
  }
  ::close(fd);
  // A stack of 1 MiB, an eighth of the usual, also shows that depth is not taken from the stack
  // (the sanitizers' larger frames are given the usual).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string limits = "ulimit -n 1024; ";
#else
  const std::string limits = "ulimit -n 1024; ulimit -s 1024; ";
#endif
  ProgramRun r = program_run::Run(
      limits, "pack -q --follow-outside-links " + ShellQuote(source) + " " + ShellQuote(archive));
  ASSERT_EQ(r.status, 0) << r.err;
  MakeDirs(out);  // bsdtar: 7zz takes over a minute to make 2,000 levels
  ASSERT_EQ(RunCommand("bsdtar -xf " + ShellQuote(archive) + " -C " + ShellQuote(out)), 0);
  std::string packed, extracted;
  const std::string tree =
      " && find -L . -type f -printf 'f %s %P\\n' -o -type d -printf 'd %P\\n' | sort | md5sum";
  ASSERT_EQ(RunCommand("cd " + ShellQuote(source) + tree, &packed), 0);
  ASSERT_EQ(RunCommand("cd " + ShellQuote(out) + tree, &extracted), 0);
  EXPECT_EQ(packed, extracted);
  std::string files;
  RunCommand("cd " + ShellQuote(out) + " && find . -name '*.txt' | wc -l", &files);
  EXPECT_EQ(files, "5\n");
}

// When daylight saving time ends, 02:00-03:00 in Berlin comes twice (2024-10-27, 00:00-02:00Z): each
// item's JSON time is still its own UTC moment, and the text listing shows both at 02:30 local.
TEST(CommandLineTimes, ListGivesTheMomentsOfTheRepeatedHour) {
  TempDir dir;
  const std::string source = dir / "src", archive = dir / "t.z";
  MakeDirs(source);
  const struct {
    const char* name;
    const char* touch;  // the file's last-write time
    const char* utc;
  } cases[] = {
      {"summer.txt", "@1729989000", "2024-10-27T00:30:00Z"},   // 02:30 CEST
      {"winter.txt", "@1729992600", "2024-10-27T01:30:00Z"},   // 02:30 CET
      {"before.txt", "@-1000000001", "1938-04-24T22:13:19Z"},  // before 1970: seconds round down
  };
  for (const auto& c : cases) {
    WriteFile(source + "/" + c.name, c.name);
    ASSERT_EQ(RunCommand("touch -d " + std::string(c.touch) + " " + ShellQuote(source + "/" + c.name)), 0);
  }
  ASSERT_EQ(Program("pack -q " + ShellQuote(source) + " " + ShellQuote(archive)).status, 0);
  std::string json, text;
  ASSERT_EQ(RunCommand(
                "TZ=Europe/Berlin " + std::string(ProgramUnderTest()) + " list --json " + ShellQuote(archive),
                &json),
            0);
  ASSERT_EQ(RunCommand("TZ=Europe/Berlin " + std::string(ProgramUnderTest()) + " list " + ShellQuote(archive),
                       &text),
            0);
  std::map<std::string, std::string> utc;
  for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray::fromStdString(json))["items"].toArray())
    utc[v["path"].toString().toStdString()] = v["modified"].toString().toStdString();
  for (const auto& c : cases) EXPECT_EQ(utc[c.name], c.utc) << c.name;
  for (const char* name : {"summer.txt", "winter.txt"}) {
    const std::string line = text.substr(text.find(std::string(name) + "\t"));
    EXPECT_EQ(line.substr(line.find('\n') - 19, 19), "2024-10-27 02:30:00") << name;
  }
}

TEST_F(CommandLine, ListJsonMatchesTheTreeAndTestJudgesTheArchive) {
  std::string archive = dir / "patch.z";
  ASSERT_EQ(Program("pack -q " + ShellQuote(source) + " " + ShellQuote(archive)).status, 0);
  ProgramRun r = Program("list --json " + ShellQuote(archive));
  ASSERT_EQ(r.status, 0) << r.err;
  QJsonParseError error;
  QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;
  std::map<std::string, std::map<std::string, std::string>> theirs;
  for (auto& item : ListWith7zz(archive)) theirs[item["Path"]] = item;
  EXPECT_EQ(doc.object()["format"].toString(), "patchpacker-list");
  EXPECT_EQ(doc.object()["version"].toInt(), 1);
  const QJsonArray listed = doc.object()["items"].toArray();
  ASSERT_EQ(listed.size(), 7);  // the files: plain folders are left out, as in the window
  for (const QJsonValue& v : listed) {
    QJsonObject o = v.toObject();
    std::string path = o["path"].toString().toStdString();
    ASSERT_TRUE(theirs.count(path)) << path;
    EXPECT_EQ(int64_t(o["size"].toDouble()), std::stoll(theirs[path]["Size"])) << path;
    EXPECT_EQ(int64_t(o["packed"].toDouble()), std::stoll("0" + theirs[path]["Packed Size"])) << path;
    if (theirs[path]["CRC"].empty())
      EXPECT_TRUE(o["crc"].isNull()) << path;
    else
      EXPECT_EQ(o["crc"].toString().toStdString(), theirs[path]["CRC"]) << path;
    QDateTime modified = QDateTime::fromString(o["modified"].toString(), Qt::ISODate);
    const qint64 onDisk =
        QFileInfo(QString::fromStdString(source + "/" + path)).lastModified().toSecsSinceEpoch();
    EXPECT_LE(std::abs(modified.toSecsSinceEpoch() - onDisk), 1) << path;  // to the second
    EXPECT_TRUE(o["modified"].toString().endsWith("Z")) << "UTC, whatever the zone: " << path;
  }
  ProgramRun plain = Program("list " + ShellQuote(archive));
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(plain.out.find(Shown("sub/deeper/data.bin\t")), std::string::npos) << plain.out;

  ProgramRun good = Program("test " + ShellQuote(archive));
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, Shown(archive) + ": 11 items OK (7 files, 4 folders)\n");

  // One item with data: a byte flipped in its packed data fails the test naming it.
  TempDir one;
  WriteFile(one / "only.bin", RandomBytes(50000, 9));
  std::string damaged = dir / "damaged.z";
  ASSERT_EQ(Program("pack -q " + ShellQuote(one.Path()) + " " + ShellQuote(damaged)).status, 0);
  std::string bytes = ReadFile(damaged);
  bytes[32 + 20000] = char(bytes[32 + 20000] ^ 0x40);
  WriteFile(damaged, bytes);
  ProgramRun bad = Program("test " + ShellQuote(damaged));
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.err == "patchpacker: Data Error: only.bin\n" ||
              bad.err == "patchpacker: CRC Error: only.bin\n")
      << bad.err;
}

// Python's json reading a document as strict UTF-8, and refusing a string that holds a lone
// surrogate, which strict parsers (and any UTF-8 encoder) refuse.
constexpr char kStrictJsonReader[] = R"(
import json, sys
def check(v):
    if isinstance(v, str) and any(0xD800 <= ord(c) <= 0xDFFF for c in v):
        sys.exit('a lone surrogate in %r' % v)
    for w in (v.values() if isinstance(v, dict) else v if isinstance(v, list) else []):
        check(w)
check(json.loads(sys.stdin.buffer.read().decode('utf-8')))
)";

// The document, once Python's json (as above) and jq have read it.
QJsonObject StrictJson(const std::string& text) {
  TempDir t;
  WriteFile(t / "doc.json", text);
  std::string refusal;
  EXPECT_EQ(
      RunCommand("/usr/bin/python3 -c " + ShellQuote(kStrictJsonReader) + " < " + t / "doc.json" + " 2>&1",
                 &refusal),
      0)
      << refusal << text;
  EXPECT_EQ(RunCommand("jq -e . < " + t / "doc.json" + " > /dev/null 2>&1"), 0) << text;
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

std::set<std::string> Strings(const QJsonArray& array, const char* member = nullptr) {
  std::set<std::string> out;
  for (const QJsonValue& v : array) out.insert((member ? v.toObject()[member] : v).toString().toStdString());
  return out;
}

// Turns the "X" of the item "lone-X-😀.bin" in a 7z archive made with an uncompressed header
// (7zz -mhc=off) into a lone surrogate, 0xDC80, as a broken writer could leave it, and fixes the
// header's CRCs; with "damage" also flips a byte of the item's packed data.
constexpr char kLoneSurrogateMaker[] = R"(
import struct, sys, zlib
b = bytearray(open(sys.argv[1], 'rb').read())
offset, size = struct.unpack_from('<QQ', b, 12)
header = 32 + offset
at = b.index('lone-X-'.encode('utf-16-le'), header) + 10
b[at:at + 2] = b'\x80\xdc'
struct.pack_into('<I', b, 28, zlib.crc32(b[header:header + size]))
struct.pack_into('<I', b, 8, zlib.crc32(b[12:32]))
if len(sys.argv) > 2: b[32 + 20000] ^= 0x40
open(sys.argv[1], 'wb').write(b)
)";

// Every --json output is strict JSON and gives the names back as they are, whatever they hold; a
// name that is no Unicode (a lone surrogate in an archive another tool wrote) shows as U+FFFD.
// A folder is a folder whatever else its attributes say: read-only (as the packer gathered it), or
// with the Unix mode an archive made on Linux keeps. pack and list count and show its files only,
// and test says how many of its items are files and how many folders.
TEST_F(CommandLine, AFolderIsNeverCountedOrListedAsAFile) {
  TempDir tree;
  MakeDirs(tree / "ro");
  MakeDirs(tree / "rw");
  WriteFile(tree / "ro/a.txt", "in a read-only folder\n");
  WriteFile(tree / "rw/b.txt", "in a writable folder\n");
  ASSERT_EQ(::chmod((tree / "ro").c_str(), 0555), 0);  // read-only: attributes 0x11
  const std::string ours = dir / "ours.z", theirs = dir / "theirs.z";
  ProgramRun r = Program("pack " + ShellQuote(tree.Path()) + " " + ShellQuote(ours));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("packed 2 files, "), std::string::npos) << r.out;
  r = Program("pack -q --json " + ShellQuote(tree.Path()) + " " + ShellQuote(dir / "json.z"));
  EXPECT_NE(r.out.find("\"files\": 2,"), std::string::npos) << r.out;
  ASSERT_EQ(RunCommand("cd " + ShellQuote(tree.Path()) + " && 7zz a -t7z " + ShellQuote(theirs) +
                       " ro rw >/dev/null"),
            0);
  ::chmod((tree / "ro").c_str(), 0755);
  for (const std::string& archive : {ours, theirs}) {
    SCOPED_TRACE(archive);
    r = Program("list " + ShellQuote(archive));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string paths;
    for (size_t line = 0; line < r.out.size(); line = r.out.find('\n', line) + 1)
      paths += r.out.substr(line, r.out.find('\t', line) - line) + " ";
    EXPECT_EQ(paths, Shown("ro/a.txt rw/b.txt ")) << r.out;
    r = Program("list --json " + ShellQuote(archive));
    EXPECT_EQ(r.out.find("\"path\": \"ro\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"path\": \"ro/a.txt\""), std::string::npos) << r.out;
    r = Program("test " + ShellQuote(archive));
    EXPECT_EQ(r.out, Shown(archive) + ": 4 items OK (2 files, 2 folders)\n");
    r = Program("test --json " + ShellQuote(archive));
    EXPECT_NE(r.out.find("\"items\": 4, \"files\": 2, \"folders\": 2,"), std::string::npos) << r.out;
  }
}

TEST_F(CommandLine, JsonOutputIsStrictJsonAndGivesEveryNameBack) {
  const std::string odd = dir / "odd", empty = dir / "empty";
  // A Windows name holds no '"', '\' nor control character; and wine gives U+F05C to the
  // Windows program for a '\' in a Linux name, so a private-use name cannot be made for it here.
  const bool wine = ProgramUnderWine();
  std::set<std::string> names =
      wine ? std::set<std::string>{"中文", "del\x7f", "apostrophe's", "sp ace;semi,comma"}
           : std::set<std::string>{"back\\slash", "quo\"te", "ctl\x01\x1f\x7f",    "tab\tnew\nline",
                                   "esc\x1b[31m", "中文",    "private\xef\x81\x9c"};
  const std::string archive = dir / (wine ? "odd\xf0\x9f\x98\x80.z" : "odd\"\\\xf0\x9f\x98\x80.z");
  MakeDirs(odd), MakeDirs(empty);
  uint32_t seed = 1;
  for (const std::string& name : names) WriteFile(odd + "/" + name, RandomBytes(50000, seed++));

  const ProgramRun pack = Program("pack --json " + ShellQuote(odd) + " " + ShellQuote(archive));
  ASSERT_EQ(pack.status, 0) << pack.err;
  const QJsonObject summary = StrictJson(pack.out);
  EXPECT_EQ(summary["archive"].toString().toStdString(), Shown(archive));
  EXPECT_EQ(summary["files"].toInt(), int(names.size()));

  const ProgramRun list = Program("list --json " + ShellQuote(archive));
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(Strings(StrictJson(list.out)["items"].toArray(), "path"), names);

  names.insert("emoji\xf0\x9f\x98\x80");
  WriteFile(odd + "/emoji\xf0\x9f\x98\x80", "");
  const ProgramRun diff = Program("diff --json " + ShellQuote(empty) + " " + ShellQuote(odd));
  ASSERT_EQ(diff.status, 0) << diff.err;
  EXPECT_EQ(Strings(StrictJson(diff.out)["added"].toArray()), names);

  // A test that fails names the item whose data is damaged.
  const std::string one = dir / "one",
                    item = wine ? "中文 del\x7f.bin" : "esc\x1b[31m \"q\" back\\slash \x01.bin";
  MakeDirs(one);
  WriteFile(one + "/" + item, RandomBytes(50000, 9));
  const std::string damaged = dir / "damaged.z";
  ASSERT_EQ(Program("pack -q " + ShellQuote(one) + " " + ShellQuote(damaged)).status, 0);
  std::string bytes = ReadFile(damaged);
  bytes[32 + 20000] = char(bytes[32 + 20000] ^ 0x40);
  WriteFile(damaged, bytes);
  ProgramRun test = Program("test --json " + ShellQuote(damaged));
  EXPECT_EQ(test.status, 1) << test.err;
  EXPECT_EQ(StrictJson(test.out)["item"].toString().toStdString(), item);

  // An item whose name holds a lone surrogate and a character beyond the BMP, listed, and named by
  // a failed test.
  const std::string foreign = dir / "foreign", stored = "lone-X-\xf0\x9f\x98\x80.bin",
                    shown = "lone-\xef\xbf\xbd-\xf0\x9f\x98\x80.bin";
  MakeDirs(foreign);
  WriteFile(foreign + "/" + stored, RandomBytes(50000, 10));
  for (const std::string damage : {"", " damage"}) {
    const std::string made = dir / ("foreign" + damage + ".7z");
    ASSERT_EQ(RunCommand("cd " + ShellQuote(foreign) + " && 7zz a -mhc=off " + ShellQuote(made) + " " +
                         ShellQuote(stored) + " >/dev/null && /usr/bin/python3 -c " +
                         ShellQuote(kLoneSurrogateMaker) + " " + ShellQuote(made) + damage),
              0);
    if (damage.empty()) {
      const ProgramRun listed = Program("list --json " + ShellQuote(made));
      ASSERT_EQ(listed.status, 0) << listed.err;
      EXPECT_EQ(Strings(StrictJson(listed.out)["items"].toArray(), "path"), std::set<std::string>{shown});
      continue;
    }
    test = Program("test --json " + ShellQuote(made));
    EXPECT_EQ(test.status, 1) << test.err;
    EXPECT_EQ(StrictJson(test.out)["item"].toString().toStdString(), shown);
  }
}

// A Windows name holds no control character nor '\': the Windows program never packs such a name.
// A failed test names the item with its control characters escaped as list shows them, none of
// them written as it is (an ESC would drive the terminal, a newline forge a line); a backslash is
// doubled only in the listing, which must be read back exactly.
TEST_F(CommandLine, TestNamesAFailedItemEscapedAsListShowsIt) {
  SKIP_UNDER_WINE();
  const std::string one = dir / "one", archive = dir / "damaged.z";
  MakeDirs(one);
  WriteFile(one + "/esc\x1b]0;title\x07 tab\t new\nline back\\slash del\x7f.bin", RandomBytes(50000, 9));
  ASSERT_EQ(Program("pack -q " + ShellQuote(one) + " " + ShellQuote(archive)).status, 0);
  std::string bytes = ReadFile(archive);
  bytes[32 + 20000] = char(bytes[32 + 20000] ^ 0x40);
  WriteFile(archive, bytes);
  const ProgramRun list = Program("list " + ShellQuote(archive));
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out.substr(0, list.out.find('\t')),
            "esc\\033]0;title\\007 tab\\t new\\nline back\\\\slash del\\177.bin");
  const std::string shown = "esc\\033]0;title\\007 tab\\t new\\nline back\\slash del\\177.bin";
  const ProgramRun test = Program("test " + ShellQuote(archive));
  EXPECT_EQ(test.status, 1);
  EXPECT_TRUE(test.err == "patchpacker: Data Error: " + shown + "\n" ||
              test.err == "patchpacker: CRC Error: " + shown + "\n")
      << test.err;
}

TEST_F(CommandLine, FailuresAndUsageErrorsHaveTheirExitStatus) {
  struct Case {
    std::string arguments;
    int status;
    std::string error;  // the start of standard error
  };
  const Case cases[] = {
      {"pack " + ShellQuote(dir / "missing") + " " + ShellQuote(dir / "p.z"), 1,
       "patchpacker: cannot read the folder " + dir / "missing" + ": No such file or directory"},
      {"list " + ShellQuote(dir / "none.z"), 1, "patchpacker: no such file: " + dir / "none.z"},
      {"frobnicate x", 2, "patchpacker: unknown command frobnicate"},
      {"pack " + ShellQuote(source), 2, "patchpacker: pack: missing argument"},
      {"test", 2, "patchpacker: test: missing argument"},
      {"--bogus", 2, "patchpacker: Unknown option 'bogus'."},
      {"list --volume-size 5 x.z", 2, "patchpacker: --volume-size goes with pack"},
      {"pack --volume-size 0 a b", 2, "patchpacker: --volume-size takes a size from 32 to "},
      {"pack --volume-size 31 a b", 2, "patchpacker: --volume-size takes a size from 32 to "},
  };
  for (const Case& c : cases) {
    ProgramRun r = Program(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments;
    EXPECT_EQ(r.err.substr(0, c.error.size()), Shown(c.error)) << c.arguments;
    EXPECT_EQ(r.out, "") << c.arguments;
  }
  EXPECT_EQ(FolderNames(dir.Path()), "patch\n");

  ProgramRun help = Program("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* command :
       {"pack <folder> <archive>", "list <archive>", "test <archive>", "--volume-size", "--json"})
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  ProgramRun version = Program("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "patchpacker " PROJECT_VERSION "\n");
}

// Standard input and output as "-", failed writes, messages that name what happened, volume
// sizes with suffixes, and JSON that does not change with the zone.
TEST_F(CommandLine, ConventionsOfAShellTool) {
  const std::string archive = dir / "patch.z", vol = dir / "vol.z", q = ShellQuote(source);
  ASSERT_EQ(Program("pack -q " + q + " " + ShellQuote(archive)).status, 0);
  ASSERT_EQ(Program("pack -q --volume-size 100k " + q + " " + ShellQuote(vol)).status, 0);
  WriteFile(dir / "junk.z", "this is no archive");
  WriteFile(vol, "a stale file under the set's plain name");
  struct Case {
    std::string shell;  // run with sh -c; PROG is the program
    int status;
    std::string out, err;  // a part of each
  };
  const std::string p =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + std::string(ProgramUnderTest());
  std::vector<Case> cases = {
      {p + " list - < " + ShellQuote(archive), 0, Shown("sub/deeper/data.bin\t"), ""},
      {p + " test - < " + ShellQuote(archive), 0, "standard input: 11 items OK (7 files, 4 folders)\n", ""},
      {p + " pack " + q + " - | " + p + " list -", 0, "readme.txt\t", ""},
      {p + " manifest " + q + " -o - ", 0, "\"format\": \"patchpacker-manifest\"", ""},
      {p + " list " + ShellQuote(archive) + " > /dev/full", 1, "",
       "cannot write to standard output: No space"},
      {p + " list --json " + ShellQuote(archive) + " > /dev/full", 1, "", "cannot write to standard output"},
      {p + " manifest " + q + " > /dev/full", 1, "", "cannot write to standard output"},
      {p + " diff " + q + " " + q + " --json > /dev/full", 1, "", "cannot write to standard output"},
      {p + " pack " + q + " " + ShellQuote(dir / "f.z") + " > /dev/full", 1, "",
       "cannot write to standard output"},
      {p + " list " + ShellQuote(dir / "junk.z"), 1, "",
       "not a 7z archive, or damaged or truncated: " + dir / "junk.z"},
      {p + " list " + ShellQuote(dir / "set.z"), 1, "", "no such file: " + dir / "set.z"},
      {"mv " + ShellQuote(vol) + " " + ShellQuote(dir / "stale") + "; " + p + " list " + ShellQuote(vol), 1,
       "", vol + ".001 exists"},
      {p + " pack --volume-size 64k " + q + " " + ShellQuote(vol), 0, "packed 7 files, 597424 bytes", ""},
      // Volumes are verified by the library's own test, and the summary says so.
      {p + " pack --volume-size 64k " + q + " " + ShellQuote(vol), 0, "; 7 items by 7-Zip's own test only)",
       ""},
      {p + " pack --volume-size 1G " + q + " " + ShellQuote(dir / "g.z"), 0, "packed 7 files, 597424 bytes",
       ""},
      {p + " pack --volume-size 2G " + q + " x.z", 2, "", "--volume-size takes a size"},
      {p + " pack " + ShellQuote(dir / "junk.z") + " x.z", 1, "", "not a folder: " + dir / "junk.z"},
      // No command opens the window; without a display (wine's server has none here) that is a usage error.
      {p, 2, "", "no display found"},
      {"TZ=America/New_York " + p + " list --json " + ShellQuote(archive) + " | grep -c 'Z\"}'", 0, "7", ""},
      // Help for one command, either way it is asked for, with an example.
      {p + " help pack", 0, "Examples:\n  patchpacker pack ", ""},
      {p + " pack --help", 0, "Usage: patchpacker pack <folder>", ""},
      {p + " help nosuch", 2, "", "no help for unknown command nosuch"},
      {p + " nosuch", 2, "", "unknown command nosuch"},
      // The verdicts as JSON, also of a failure.
      {p + " test --json " + ShellQuote(archive), 0,
       "\"ok\": true, \"items\": 11, \"files\": 7, \"folders\": 4, \"error\": null", ""},
      {p + " test --json " + ShellQuote(dir / "junk.z"), 1,
       "\"ok\": false, \"items\": null, \"files\": null, \"folders\": null, \"error\": \"not a 7z archive",
       "not a 7z archive"},
      {p + " pack --json " + q + " " + ShellQuote(dir / "j.z"), 0, "\"files\": 7, \"bytes\": 597424", ""},
      {p + " pack --json --volume-size 256k " + q + " " + ShellQuote(dir / "jv.z"), 0,
       "\"volumes\": [\"" + ShownInJson(dir / "jv.z.001") + "\", \"" + ShownInJson(dir / "jv.z.002") + "\"]",
       ""},
  };
  // A folder alone is what a desktop passes for a folder dropped on the icon: the window's (the
  // Windows program's window needs no display).
  if (!ProgramUnderWine()) cases.push_back({p + " " + q, 2, "", "no display found"});
  for (const Case& c : cases) {
    std::string out;
    TempDir capture;
    const int status =
        RunCommand("sh -c " + ShellQuote(c.shell) + " > " + capture / "out" + " 2> " + capture / "err");
    out = ReadFile(capture / "out");
    const std::string err = ReadFile(capture / "err");
    EXPECT_EQ(status, c.status) << c.shell << "\n" << err;
    EXPECT_NE(out.find(c.out), std::string::npos) << c.shell << "\n" << out;
    EXPECT_NE(err.find(Shown(c.err)), std::string::npos) << c.shell << "\n" << err;
  }
  // The listing of a name with a newline and a tab keeps one line per item, escaped as tar does (a
  // Windows name holds no newline nor tab).
  if (!ProgramUnderWine()) {
    WriteFile(source + "/two\nlines\tname", "x");
    ASSERT_EQ(Program("pack -q " + q + " " + ShellQuote(dir / "odd.z")).status, 0);
    EXPECT_NE(Program("list " + ShellQuote(dir / "odd.z")).out.find("two\\nlines\\tname\t"),
              std::string::npos);
  }
}

// Cases for the POSIX program only: a file system mounted in a namespace of the child's own (wine's
// server, started outside it, would not see it), signals sent with kill, and a pseudo-terminal,
// where wine's own console stands between the terminal and a Windows program and draws it its way.

// An archive piped in is copied to $TMPDIR only while that file system keeps a reserve free (5% of
// it): the program runs with $TMPDIR on a tmpfs of 64 MiB of its own mount namespace, reading an
// endless-looking input whose offset, shared with the test, tells how much it took.
TEST_F(CommandLine, StandardInputIsCopiedOnlyWhileItsFileSystemKeepsAReserve) {
  SKIP_UNDER_WINE();
  const std::string input = dir / "huge-input", temporary = dir / "tmp";
  ASSERT_EQ(RunCommand("truncate -s 1G " + ShellQuote(input)), 0);  // sparse: no disk taken
  MakeDirs(temporary);
  const int in = ::open(input.c_str(), O_RDONLY),
            err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_TRUE(in >= 0 && err >= 0);
  pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", temporary.c_str(), "tmpfs", 0, "size=64m") != 0)
      ::_exit(77);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    ::dup2(in, 0), ::dup2(err, 2);
    ::execl(ProgramUnderTest(), ProgramUnderTest(), "test", "-", (char*)nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  const off_t taken = ::lseek(in, 0, SEEK_CUR);
  ::close(in), ::close(err);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace may be made here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(ReadFile(dir / "err")
                .find("cannot read standard input: its copy in " + temporary +
                      " was stopped to keep 5% of that file system free"),
            std::string::npos)
      << ReadFile(dir / "err");
  EXPECT_GT(taken, off_t(32) << 20) << "copied up to the reserve";
  EXPECT_LT(taken, off_t(62) << 20) << "the reserve, 3.2 MiB, kept free";
}

// Starts the program packing a large tree, waits until its archive is being written, then sends
// the signal; its exit status.
int InterruptedPack(const std::string& source, const std::string& archive, std::vector<int> sent) {
  pid_t child = ::fork();
  if (child == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1), ::dup2(null, 2);
    ::execl(ProgramUnderTest(), ProgramUnderTest(), "pack", source.c_str(), archive.c_str(), (char*)nullptr);
    ::_exit(127);
  }
  std::string temp =
      archive.substr(0, archive.rfind('/') + 1) + ".partial-" + archive.substr(archive.rfind('/') + 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && (!FileExists(temp) || FileSize(temp) < 100000))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  for (int signal : sent) ::kill(child, signal);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST_F(CommandLine, CtrlCAndTerminateCancelCleanlyAndKeepThePreviousArchive) {
  SKIP_UNDER_WINE();
  std::string archive = dir / "out/patch.z";
  MakeDirs(dir / "out");
  ASSERT_EQ(Program("pack -q " + ShellQuote(source) + " " + ShellQuote(archive)).status, 0);
  const std::string previous = ReadFile(archive);
  WriteFile(source + "/big.bin", RandomBytes(16000000, 11));
  for (int signal : {SIGINT, SIGTERM}) {
    EXPECT_EQ(InterruptedPack(source, archive, {signal}), 128 + signal);
    EXPECT_TRUE(ReadFile(archive) == previous) << signal;
    EXPECT_EQ(FolderNames(dir / "out"), "patch.z\npatch.z.digests\n") << signal;
  }
  // Signals that end the process at once (a closed terminal or pipe; a second Ctrl+C takes the same
  // path, but two sent at once may arrive as one) still remove the temporary before it ends.
  const std::vector<std::vector<int>> ending = {{SIGHUP}, {SIGPIPE}};
  for (const std::vector<int>& sent : ending) {
    EXPECT_EQ(InterruptedPack(source, archive, sent), -sent.back());
    EXPECT_TRUE(ReadFile(archive) == previous) << sent.back();
    EXPECT_EQ(FolderNames(dir / "out"), "patch.z\npatch.z.digests\n") << sent.back();
  }
}

// Columns a line takes on a terminal: CJK characters two, every other character one.
int DisplayColumns(const std::string& utf8) {
  int columns = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) == 0x80) continue;           // a continuation byte
    columns += c >= 0xE3 && c <= 0xE9 ? 2 : 1;  // U+3000..U+9FFF: wide
  }
  return columns;
}

// What the program writes to a terminal of 80 columns while it packs; its exit status in status.
std::string PackOnTerminal(const std::string& source, const std::string& archive, const char* term,
                           int& status) {
  int master = -1;
  winsize size{};
  size.ws_row = 24, size.ws_col = 80;
  pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    ::setenv("TERM", term, 1);
    ::execl(ProgramUnderTest(), ProgramUnderTest(), "pack", source.c_str(), archive.c_str(), (char*)nullptr);
    ::_exit(127);
  }
  std::string screen;
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, size_t(n));
  ::close(master);
  ::waitpid(child, &status, 0);
  return screen;
}

TEST_F(CommandLine, ProgressIsShownOnATerminalOnly) {
  SKIP_UNDER_WINE();
  // A name of 156 columns: the line is cut by columns, never by characters, so it never wraps.
  std::string longName;
  for (int i = 0; i < 13; ++i) longName += "补丁数据文件";
  WriteFile(source + "/" + longName + ".bin", RandomBytes(6000000, 12));
  struct Case {
    const char* term;
    bool escapes;  // cursor controls; a dumb terminal gets spaces instead
  };
  bool verifyingShown = false;
  for (const Case& c : {Case{"xterm", true}, Case{"dumb", false}}) {
    int status = 0;
    const std::string screen = PackOnTerminal(source, dir / (std::string(c.term) + ".z"), c.term, status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    if (c.escapes)
      EXPECT_NE(screen.find("\r\033[K"), std::string::npos) << c.term;
    else
      EXPECT_EQ(screen.find("\033["), std::string::npos) << c.term;
    EXPECT_NE(screen.find("packed 8 files"), std::string::npos) << screen;
    bool cjkShown = false;
    size_t lines = 0;
    int lastPercent = 0;
    for (size_t start = 0; start < screen.size();) {
      size_t end = screen.find_first_of("\r\n", start);
      if (end == std::string::npos) end = screen.size();
      std::string line = screen.substr(start, end - start);
      start = end + 1;
      if (line.rfind("\033[K", 0) == 0) line.erase(0, 3);
      if (line.find("MB/s") == std::string::npos) continue;
      ++lines;
      while (!line.empty() && line.back() == ' ') line.pop_back();  // a dumb terminal's blanking
      EXPECT_LE(DisplayColumns(line), 79) << c.term << ": " << line;
      cjkShown = cjkShown || line.find("补丁") != std::string::npos;
      // Verifying is a stage of the same progress: the percentage never goes back.
      const int percent = std::atoi(line.c_str());
      EXPECT_GE(percent, lastPercent) << c.term << ": " << line;
      lastPercent = percent;
      verifyingShown = verifyingShown || line.find("left  verifying") != std::string::npos;
    }
    EXPECT_GT(lines, 0u) << c.term << ": " << screen;
    EXPECT_TRUE(cjkShown) << c.term << ": " << screen;
  }
  EXPECT_TRUE(verifyingShown) << "the verification stage was shown on neither terminal";

  ProgramRun piped = Program("pack " + ShellQuote(source) + " " + ShellQuote(dir / "pipe.z"));
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

}  // namespace
