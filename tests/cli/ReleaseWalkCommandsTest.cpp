// The commands of releases (manifest, diff, pack --since) walk a folder the way packing gathers
// it: an entry they cannot take faithfully fails the command naming it, never silently missing
// from a patch; their lists come out sorted and name exactly what changed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <functional>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

QStringList Strings(const QJsonValue& array) {
  QStringList list;
  for (const QJsonValue& v : array.toArray()) list << v.toString();
  return list;
}

class ReleaseWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(dir.Path().c_str(), 0777);  // the ordinary user works in it
    v1 = dir / "v1";
    MakeDirs(v1 + "/sub");
    WriteFile(v1 + "/a.txt", "alpha");
    WriteFile(v1 + "/sub/b.txt", "beta");
    ASSERT_EQ(Program("manifest " + ShellQuote(v1) + " -o " + ShellQuote(dir / "v1.json")).status, 0);
    v2 = dir / "v2";
    ASSERT_EQ(RunCommand("cp -a " + ShellQuote(v1) + " " + ShellQuote(v2)), 0);
    WriteFile(v2 + "/new.txt", "new in release 2");
    RunCommand("chmod -R a+rwX " + ShellQuote(dir.Path()));
  }
  TempDir dir;
  std::string v1, v2;
};

// Links, FIFOs, sockets, devices and a folder unreadable to another user (setpriv): POSIX entries
// and users a Windows program does not meet.
TEST_F(ReleaseWalk, EntriesThatCannotBeTakenFailEachCommandNamingTheEntry) {
  SKIP_UNDER_WINE();
  struct Entry {
    const char* name;
    const char* message;
    std::function<bool(const std::string& path)> make;  // false: this system cannot make it
  };
  const Entry entries[] = {
      {"dangling", "Broken symbolic link",
       [](const std::string& p) { return ::symlink("/nonexistent/target", p.c_str()) == 0; }},
      {"fifo", "Not a regular file", [](const std::string& p) { return ::mkfifo(p.c_str(), 0666) == 0; }},
      {"socket", "Not a regular file",
       [](const std::string& p) {
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         std::snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
         bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
         ::close(fd);
         return bound;
       }},
      {"device", "Not a regular file",
       [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
      {"locked", "Could not read folder",
       [](const std::string& p) {
         MakeDirs(p);
         WriteFile(p + "/inside.txt", "unseen");
         return ::chmod(p.c_str(), 0300) == 0;  // may be entered, not listed
       }},
  };
  const std::string archive = dir / "patch.z";
  const struct {
    const char* command;
    std::string arguments;
  } commands[] = {
      {"manifest", "manifest " + ShellQuote(v2)},
      {"diff", "diff " + ShellQuote(dir / "v1.json") + " " + ShellQuote(v2)},
      {"pack --since",
       "pack -q --since " + ShellQuote(dir / "v1.json") + " " + ShellQuote(v2) + " " + ShellQuote(archive)},
  };
  for (const Entry& e : entries) {
    const std::string path = v2 + "/sub/" + e.name;
    if (!e.make(path)) {
      std::printf("[   NOTE   ] this system cannot make a %s; left out\n", e.name);  // a device, unprivileged
      continue;
    }
    for (const auto& c : commands) {
      ProgramRun r = ProgramAsUser(c.arguments);
      EXPECT_EQ(r.status, 1) << c.command << ", " << e.name << ": " << r.out << r.err;
      EXPECT_NE(r.err.find(std::string(e.message) + ": " + path), std::string::npos)
          << c.command << ", " << e.name << ": " << r.err;
      EXPECT_FALSE(FileExists(archive)) << c.command << ", " << e.name;
    }
    RunCommand("chmod -R u+rwx " + ShellQuote(path) + " 2>/dev/null; rm -rf " + ShellQuote(path));
  }
  // The same folder without them is taken by all three.
  for (const auto& c : commands) EXPECT_EQ(ProgramAsUser(c.arguments).status, 0) << c.command;
}

TEST_F(ReleaseWalk, ManifestListsFilesAndFoldersInTheOrderOfTheirNames) {
  const std::string tree = dir / "tree";
  // Made out of order, so the file system's own order of the entries is not the sorted one.
  for (const char* folder : {"zeta", "Beta", "alpha", "中文", "alpha/y", "alpha/x", "a b"})
    MakeDirs(tree + "/" + folder);
  for (const char* file : {"zz.txt", "b.txt", "Z.txt", "a.txt", "alpha/y/2.bin", "alpha/x/1.bin", "alpha.txt",
                           "中文/说明.txt", "a b/c.txt", "_under.txt", "zeta/0"})
    WriteFile(tree + "/" + file, file);
  std::string walked;
  RunCommand("cd " + ShellQuote(tree) + " && find . -mindepth 1 -type f", &walked);
  ProgramRun r = Program("manifest " + ShellQuote(tree));
  ASSERT_EQ(r.status, 0) << r.err;
  QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
  QStringList files, folders = Strings(o["folders"]);
  for (const QJsonValue& v : o["files"].toArray()) files << v.toObject()["path"].toString();
  ASSERT_EQ(files.size(), 11);
  QStringList sortedFiles = files, sortedFolders = folders;
  std::sort(sortedFiles.begin(), sortedFiles.end());
  std::sort(sortedFolders.begin(), sortedFolders.end());
  EXPECT_EQ(files, sortedFiles);
  EXPECT_EQ(folders, sortedFolders);
  EXPECT_EQ(files.front(), "Z.txt");
  EXPECT_EQ(files.back(), "中文/说明.txt");
  EXPECT_EQ(folders, (QStringList{"Beta", "a b", "alpha", "alpha/x", "alpha/y", "zeta", "中文"}));
  EXPECT_NE(walked, "./" + sortedFiles.join("\n./").toStdString() + "\n")
      << "the file system listed the entries sorted already: this tree shows nothing";
}

TEST_F(ReleaseWalk, PackSinceJsonNamesTheAddedChangedAndRemovedEntries) {
  // Two of each kind, so a list that carries another kind's names has the right length.
  WriteFile(v1 + "/gone1.txt", "removed");
  WriteFile(v1 + "/sub/gone2.txt", "removed");
  MakeDirs(v1 + "/oldfolder");
  ASSERT_EQ(Program("manifest " + ShellQuote(v1) + " -o " + ShellQuote(dir / "v1.json")).status, 0);
  WriteFile(v2 + "/a.txt", "ALPHA");  // same size, new content
  WriteFile(v2 + "/sub/b.txt", "beta, longer");
  WriteFile(v2 + "/sub/新.txt", "new as well");
  MakeDirs(v2 + "/newfolder");
  ProgramRun r = Program("pack --json --since " + ShellQuote(dir / "v1.json") + " " + ShellQuote(v2) + " " +
                         ShellQuote(dir / "patch.z"));
  ASSERT_EQ(r.status, 0) << r.err;
  QJsonParseError error;
  QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;
  auto sorted = [](QStringList l) {
    l.sort();
    return l;
  };
  EXPECT_EQ(sorted(Strings(o["added"])), (QStringList{"new.txt", "sub/新.txt"}));
  EXPECT_EQ(sorted(Strings(o["changed"])), (QStringList{"a.txt", "sub/b.txt"}));
  EXPECT_EQ(sorted(Strings(o["removed"])), (QStringList{"gone1.txt", "sub/gone2.txt"}));
  EXPECT_EQ(Strings(o["added_folders"]), QStringList{"newfolder"});
  EXPECT_EQ(Strings(o["removed_folders"]), QStringList{"oldfolder"});
  EXPECT_NE(r.err.find("gone1.txt"), std::string::npos) << "removed files are warned of: " << r.err;
}

}  // namespace
