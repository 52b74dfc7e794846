// list and test run as a build server runs them: what they show of an archive (its items, their
// times in any zone, folders told from files) and how a failed test names its item.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>
#include <string>

#include "PatchTreeFixture.h"
#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using CommandLine = PatchTreeFixture;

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

}  // namespace
