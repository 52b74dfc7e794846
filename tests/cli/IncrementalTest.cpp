// Incremental patches: manifests of releases, their difference, and packing only what changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <set>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

// A name with the characters that Windows rules would take for a drive and a separator; a Windows
// name holds neither: a name with a space and two dots stands for it there.
const std::string kOddName = ProgramUnderWine() ? "raw a.b.bin" : "raw:a\\b.bin";

class Incremental : public ::testing::Test {
 protected:
  // Release 1, and release 2 made from it: changed, added, removed, renamed, touched but equal,
  // an empty file, a new empty folder, Chinese and non-UTF-8 names.
  void SetUp() override {
    v1 = dir / "v1";
    MakeDirs(v1 + "/data/maps");
    MakeDirs(v1 + "/界面");
    MakeDirs(v1 + "/old");
    WriteFile(v1 + "/launcher.exe", MakeExecutable(120000));
    WriteFile(v1 + "/data/maps/world.pak", RandomBytes(200000, 1));
    WriteFile(v1 + "/data/items.dat", RandomBytes(5000, 2));
    WriteFile(v1 + "/界面/说明.txt", "版本 1\n");
    WriteFile(v1 + "/old/retired.cfg", "retired");
    WriteFile(v1 + "/before-rename.txt", "renamed content");
    WriteFile(v1 + "/touched.txt", "same bytes, new time");
    WriteFile(v1 + "/" + kOddName, "raw name v1");
    WriteFile(v1 + "/empty.dat", "");
    v2 = dir / "v2";
    ASSERT_EQ(RunCommand("cp -a " + ShellQuote(v1) + " " + ShellQuote(v2)), 0);
    // Same size, new content, and the time of release 1 restored (as a copy that keeps times
    // leaves it): only the content tells it changed.
    WriteFile(v2 + "/data/items.dat", RandomBytes(5000, 3));
    ASSERT_EQ(RunCommand("touch -r " + ShellQuote(v1 + "/data/items.dat") + " " +
                         ShellQuote(v2 + "/data/items.dat")),
              0);
    WriteFile(v2 + "/界面/说明.txt", "版本 2, longer\n");
    WriteFile(v2 + "/" + kOddName, "raw name v2");
    ::rename((v2 + "/before-rename.txt").c_str(), (v2 + "/after-rename.txt").c_str());
    ASSERT_EQ(RunCommand("rm -r " + ShellQuote(v2 + "/old")), 0);
    ASSERT_EQ(RunCommand("touch -d '2030-01-01 00:00' " + ShellQuote(v2 + "/touched.txt")), 0);
    WriteFile(v2 + "/新文件.txt", "new in release 2");
    WriteFile(v2 + "/new-empty.dat", "");
    MakeDirs(v2 + "/logs");  // a new empty folder
  }
  std::set<std::string> ArchivePaths(const std::string& archive) {
    std::set<std::string> paths;
    for (auto& item : ListWith7zz(archive)) paths.insert(item["Path"]);
    return paths;
  }
  TempDir dir;
  std::string v1, v2;
};

// Since the previous release's manifest or its folder alike.
TEST_F(Incremental, APatchHoldsExactlyTheChangedAndNewFilesAndRestoresTheNewRelease) {
  ASSERT_EQ(Program("manifest " + ShellQuote(v1) + " -o " + ShellQuote(dir / "v1.json")).status, 0);
  for (const std::string& since : {dir / "v1.json", v1}) {
    SCOPED_TRACE("since " + since);
    const std::string patch = dir / "patch.z", client = dir / "client";
    ::unlink(patch.c_str());
    ProgramRun r =
        Program("pack --since " + ShellQuote(since) + " " + ShellQuote(v2) + " " + ShellQuote(patch));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ArchivePaths(patch),
              (std::set<std::string>{"data/items.dat", "界面/说明.txt", kOddName, "after-rename.txt",
                                     "新文件.txt", "new-empty.dat", "logs"}));
    for (const char* removed : {"old/retired.cfg", "before-rename.txt"})
      EXPECT_NE(
          r.err.find(
              "removed since the previous release, which a launcher that only extracts cannot remove: " +
              Shown(removed)),
          std::string::npos)
          << r.err;

    // Extracted over a copy of release 1, the patch gives release 2, but for what was removed.
    ASSERT_EQ(
        RunCommand("rm -rf " + ShellQuote(client) + " && cp -a " + ShellQuote(v1) + " " + ShellQuote(client)),
        0);
    ASSERT_EQ(RunCommand("7zz x -y -o" + ShellQuote(client) + " " + ShellQuote(patch) + " >/dev/null"), 0);
    std::string differences;
    RunCommand("diff -rq " + ShellQuote(client) + " " + ShellQuote(v2) + " 2>&1", &differences);
    EXPECT_EQ(differences, "Only in " + client + ": before-rename.txt\n" + "Only in " + client + ": old\n");
  }
}

TEST_F(Incremental, SinceAFolderAndSinceItsManifestGiveTheSameArchive) {
  ASSERT_EQ(Program("manifest " + ShellQuote(v1) + " -o " + ShellQuote(dir / "v1.json")).status, 0);
  ASSERT_EQ(
      Program("pack -q --since " + ShellQuote(v1) + " " + ShellQuote(v2) + " " + ShellQuote(dir / "a.z"))
          .status,
      0);
  ASSERT_EQ(Program("pack -q --since " + ShellQuote(dir / "v1.json") + " " + ShellQuote(v2) + " " +
                    ShellQuote(dir / "b.z"))
                .status,
            0);
  EXPECT_EQ(Program("list --json " + ShellQuote(dir / "a.z")).out,
            Program("list --json " + ShellQuote(dir / "b.z")).out);
  EXPECT_TRUE(ReadFile(dir / "a.z") == ReadFile(dir / "b.z"));

  ProgramRun diff = Program("diff --json " + ShellQuote(v1) + " " + ShellQuote(v2));
  ASSERT_EQ(diff.status, 0) << diff.err;
  QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(diff.out)).object();
  EXPECT_EQ(o["removed"].toArray().size(), 2);
  EXPECT_EQ(o["removed_folders"].toArray(), QJsonArray{"old"});
  EXPECT_EQ(o["added_folders"].toArray(), QJsonArray{"logs"});
  EXPECT_EQ(o["changed"].toArray().size(), 3);
}

TEST_F(Incremental, ManifestsAreTheSameBytesEveryTimeAndCarryEveryName) {
  ProgramRun first = Program("manifest " + ShellQuote(v1));
  ProgramRun second = Program("manifest " + ShellQuote(v1));
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, second.out);
  QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(first.out)).object();
  EXPECT_EQ(o["version"].toInt(), 1);
  std::map<QString, QJsonObject> files;
  for (const QJsonValue& v : o["files"].toArray()) files[v.toObject()["path"].toString()] = v.toObject();
  ASSERT_EQ(files.size(), 9u);
  EXPECT_EQ(files["empty.dat"]["sha256"].toString(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(files["界面/说明.txt"]["size"].toInt(), 9);
  std::string sum;
  RunCommand("sha256sum " + ShellQuote(v1 + "/data/maps/world.pak") + " | cut -c1-64", &sum);
  EXPECT_EQ(files["data/maps/world.pak"]["sha256"].toString().toStdString() + "\n", sum);
  // The name keeps its ":" and its "\\" (escaped as JSON writes it).
  if (!ProgramUnderWine()) {
    EXPECT_NE(first.out.find("\"raw:a\\\\b.bin\""), std::string::npos) << first.out;
  }
  EXPECT_EQ(o["folders"].toArray(), (QJsonArray{"data", "data/maps", "old", "界面"}));
}

TEST_F(Incremental, DamagedOrHostileManifestsAreRefused) {
  const std::string good = Program("manifest " + ShellQuote(v1)).out;
  struct Case {
    std::string manifest, error;
  };
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const Case cases[] = {
      {"not json at all", "patchpacker: manifest: not JSON"},
      {good.substr(0, good.size() / 2), "patchpacker: manifest: not JSON"},
      {replaced("\"version\": 1", "\"version\": 2"), "patchpacker: manifest: version 2 is not supported"},
      {replaced("\"path\": \"empty.dat\"", "\"path\": \"../../etc/passwd\""),
       "patchpacker: manifest: a file's path leaves the folder"},
      {replaced("\"path\": \"empty.dat\"", "\"path\": \"/etc/passwd\""),
       "patchpacker: manifest: a file's path is empty or absolute"},
      {replaced("\"path\": \"empty.dat\"", "\"path\": \"data/../../x\""),
       "patchpacker: manifest: a file's path leaves the folder"},
      {replaced("\"path\": \"empty.dat\"", "\"path\": \"touched.txt\""),
       "patchpacker: manifest: path listed twice"},
      {replaced("\"old\",", "\"..\","), "patchpacker: manifest: a folder's path leaves the folder"},
      {replaced("\"sha256\": \"e3b0", "\"sha256\": \"zzzz"), "patchpacker: manifest: bad size or hash"},
      {replaced("\"size\": 0", "\"size\": 1e300"), "patchpacker: manifest: bad size or hash"},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "m.json", c.manifest);
    for (const std::string& command : {"diff " + ShellQuote(dir / "m.json") + " " + ShellQuote(v2),
                                       "pack --since " + ShellQuote(dir / "m.json") + " " + ShellQuote(v2) +
                                           " " + ShellQuote(dir / "p.z")}) {
      ProgramRun r = Program(command);
      EXPECT_EQ(r.status, 1) << c.error;
      EXPECT_EQ(r.err.substr(0, c.error.size()), c.error) << r.err;
    }
  }
  EXPECT_FALSE(FileExists(dir / "p.z"));
  // What is no regular file is not read: a FIFO would block, /dev/zero never end (FIFOs and
  // devices only for the POSIX program: a Windows folder holds none).
  if (!ProgramUnderWine()) {
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0644), 0);
    for (const std::string& path : {dir / "fifo.json", std::string("/dev/zero")}) {
      ProgramRun r = Program("diff " + ShellQuote(path) + " " + ShellQuote(v2));
      EXPECT_EQ(r.status, 1) << path;
      EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    }
  }
  // Nor is a manifest larger than a million files' (256 MiB), even one of zeros that costs no disk.
  ASSERT_EQ(RunCommand("truncate -s 257M " + ShellQuote(dir / "huge.json")), 0);
  ProgramRun huge = Program("diff " + ShellQuote(dir / "huge.json") + " " + ShellQuote(v2));
  EXPECT_EQ(huge.status, 1);
  EXPECT_NE(huge.err.find("manifest: too large: " + Shown(dir / "huge.json")), std::string::npos) << huge.err;
}

// A manifest is read within memory that follows what it describes, and whatever it holds ends in a
// failure naming it, never an abort: 16 MB of values under a 1 GiB address space (a tree of every
// value would take gigabytes), and names whose NUL or lone surrogate must not pass or cut the text.
TEST_F(Incremental, HostileManifestsFailNamingTheFileWithinBoundedMemory) {
  const std::string header = R"({"format": "patchpacker-manifest", "version": 1, "hash": "sha256", )";
  const std::string hash = std::string(64, '0');
  auto repeated = [](const std::string& value, size_t bytes) {
    std::string out;
    out.reserve(bytes + value.size());
    while (out.size() < bytes) out += value + ",";
    out.pop_back();
    return out;
  };
  struct Case {
    std::string what, manifest;
    int status;
    std::string error;  // in the message, before the manifest's name
  };
  const Case cases[] = {
      {"16 MB of values the manifest does not use",
       header + R"("files": [], "folders": [], "other": [)" + repeated("0", 16 << 20) + "]}", 0, ""},
      {"16 MB of empty file entries",
       header + R"("folders": [], "files": [)" + repeated("{}", 16 << 20) + "]}", 1,
       "manifest: a file's path is empty or absolute: \"\""},
      {"a NUL in a file's name",
       header + R"("folders": [], "files": [{"path": "a\u0000b", "size": 1, "sha256": ")" + hash + "\"}]}", 1,
       R"(manifest: a file's path leaves the folder: "a\u0000b")"},
      {"a lone surrogate in a file's name",
       header + R"("folders": [], "files": [{"path": "a\ud800b", "size": 1, "sha256": ")" + hash + "\"}]}", 1,
       "manifest: not JSON: a lone surrogate escape at byte "},
      {"a lone low surrogate in a folder's name", header + R"("files": [], "folders": ["\udc00"]})", 1,
       "manifest: not JSON: a lone surrogate escape at byte "},
  };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string limit;
#else
  // 1 GiB; none for the Windows program, whose wine reserves more address space than that.
  const std::string limit = ProgramUnderWine() ? "" : "ulimit -v 1048576; ";
#endif
  const std::string manifest = dir / "hostile.json";
  for (const Case& c : cases) {
    WriteFile(manifest, c.manifest);
    ProgramRun r = program_run::Run(limit, "diff " + ShellQuote(manifest) + " " + ShellQuote(v2));
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    if (c.status == 0) continue;
    const size_t at = r.err.find(c.error);
    EXPECT_NE(at, std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(manifest, at), std::string::npos) << c.what << ": " << r.err;
  }
}

TEST_F(Incremental, TimesPastTheYear2262AreWrittenAsTheyAre) {
  ASSERT_EQ(RunCommand("touch -d '2300-06-01 12:00:00 UTC' " + ShellQuote(v1 + "/empty.dat")), 0);
  ProgramRun r = Program("manifest " + ShellQuote(v1));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"modified\": \"2300-06-01T12:00:00.000000000Z\""), std::string::npos) << r.out;
}

TEST_F(Incremental, NothingChangedIsStatusThreeAndRemovedFilesCanFailThePack) {
  ProgramRun same =
      Program("pack --since " + ShellQuote(v1) + " " + ShellQuote(v1) + " " + ShellQuote(dir / "p.z"));
  EXPECT_EQ(same.status, 3);
  EXPECT_NE(same.err.find("nothing changed since the previous release; no archive written"),
            std::string::npos);
  ProgramRun strict = Program("pack --fail-on-removed --since " + ShellQuote(v1) + " " + ShellQuote(v2) +
                              " " + ShellQuote(dir / "p.z"));
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.err.find("--fail-on-removed"), std::string::npos);
  EXPECT_EQ(FolderNames(dir.Path()), "v1\nv2\n");
  ProgramRun help = Program("--help");
  EXPECT_NE(help.out.find("3 pack --since found nothing changed"), std::string::npos);
}

TEST_F(Incremental, FilesOverFourGibibytesAreHashedAndCompared) {
  const int64_t big = (int64_t(1) << 32) + 4096;  // sparse: no disk space taken
  WriteFile(v1 + "/huge.bin", "");
  ASSERT_EQ(::truncate((v1 + "/huge.bin").c_str(), big), 0);
  ProgramRun m = Program("manifest " + ShellQuote(v1));
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_NE(m.out.find("{\"path\": \"huge.bin\", \"size\": " + std::to_string(big)), std::string::npos);
  WriteFile(dir / "v1.json", m.out);
  ProgramRun unchanged = Program("diff " + ShellQuote(dir / "v1.json") + " " + ShellQuote(v1));
  EXPECT_EQ(unchanged.out, "");
  ASSERT_EQ(::truncate((v1 + "/huge.bin").c_str(), big + 1), 0);
  EXPECT_EQ(Program("diff " + ShellQuote(dir / "v1.json") + " " + ShellQuote(v1)).out, "M huge.bin\n");
}

}  // namespace
