// What pack --sign publishes: signatures that name the file alone whatever form of Windows name it
// was given, one beside each volume of a set, sets that verify checks whole, and never a mismatched
// pair of archive and signature after a kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "KeyFiles.h"
#include "ProgramRun.h"
#include "SignedFile.h"
#include "SigningFixture.h"
#include "TestSupport.h"

namespace {

// Windows names in each form an operator or the window gives (drive and "\", "/", the long-path
// prefix): the archive's and the manifest's signatures name the published file alone, so
// minisign shows that name and Linux's own check (the release library built here) finds it good.
TEST_F(Signing, AbsoluteWindowsNamesSignTheFileUnderItsOwnName) {
  if (!ProgramUnderWine()) GTEST_SKIP() << "Windows names, for the Windows program";
  const auto windows = [](std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
  };
  const std::string archive = dir / "win-patch.z", manifest = dir / "release-2.json";
  const std::string forms[] = {windows(archive), "\\\\?\\" + windows(archive), "Z:" + archive};
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    const std::string folder = form.substr(0, form.size() - std::string("win-patch.z").size());
    ProgramRun r = Program("pack -q --sign " + Q(windows(key)) + " " + Q(windows(source)) + " " + Q(form));
    ASSERT_EQ(r.status, 0) << r.err;
    r = Program("manifest " + Q(source) + " -o " + Q(folder + "release-2.json") + " --sign " + Q(key));
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& [file, name] :
         {std::pair{archive, "win-patch.z"}, std::pair{manifest, "release-2.json"}}) {
      std::string shown;
      EXPECT_EQ(RunCommand("minisign -Vm " + Q(file) + " -p " + Q(pub) + " 2>&1", &shown), 0) << shown;
      EXPECT_NE(shown.find(std::string("\tfile:") + name + "\t"), std::string::npos) << shown;
      const TVerification onLinux = VerifyFile(file, file + ".minisig", LoadPublicKey(pub));
      EXPECT_EQ(onLinux.Outcome, TVerifyOutcome::Good) << onLinux.Message;
    }
    r = Program("verify " + Q(form) + " -p " + Q(windows(pub)));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = Program("pack -q --since " + Q(folder + "release-2.json") + " --since-key " + Q(pub) + " " +
                Q(source) + " " + Q(dir / "since.z"));
    EXPECT_EQ(r.status, 3) << "the signature holds, and nothing changed since: " << r.err;
  }
}

// pack --sign publishes a signature beside each volume that minisign accepts; its trusted comment
// names the volume, its size and its SHA-256.
TEST_F(Signing, PackSignsEachVolumeForMinisign) {
  WriteFile(source + "/big.bin", RandomBytes(500000, 3));
  struct Case {
    const char* name;
    std::string options;
    std::vector<std::string> volumes;
  };
  const Case cases[] = {
      {"one archive", "", {"patch.z"}},
      {"a volume set", "--volume-size 300000", {"vol.z.001", "vol.z.002", "vol.z.003"}},
  };
  for (const Case& c : cases) {
    const std::string archive = dir / (c.volumes.size() == 1 ? "patch.z" : "vol.z");
    ProgramRun r = Program("pack -q " + c.options + " --sign " + Q(key) + " " + Q(source) + " " + Q(archive));
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_NE(r.out.find("signed " + std::to_string(c.volumes.size()) + " volume(s) with key id"),
              std::string::npos)
        << r.out;
    for (const std::string& volume : c.volumes) {
      std::string shown, sha;
      EXPECT_EQ(RunCommand("minisign -Vm " + Q(dir / volume) + " -p " + Q(pub) + " 2>&1", &shown), 0)
          << shown;
      RunCommand("sha256sum " + Q(dir / volume) + " | cut -d' ' -f1 | tr -d '\\n'", &sha);
      EXPECT_NE(shown.find("\tfile:" + volume + "\tsize:" + std::to_string(FileSize(dir / volume)) +
                           "\tsha256:" + sha),
                std::string::npos)
          << c.name << ": " << shown;
    }
    ProgramRun v = Program("verify --test " + Q(archive) + " -p " + Q(pub));
    EXPECT_EQ(v.status, 0) << c.name << ": " << v.err;
    EXPECT_NE(v.out.find("items OK"), std::string::npos) << v.out;
  }
  EXPECT_EQ(FolderNames(dir.Path()),
            "patch\npatch.z\npatch.z.digests\npatch.z.digests.minisig\npatch.z.minisig\nrelease.key\nrelease."
            "pub\nvol.z.001\nvol.z.001.minisig\n"
            "vol.z.002\nvol.z.002.minisig\nvol.z.003\nvol.z.003.minisig\n");

  // Packed again without --sign: the signatures of the archives replaced go with the publish.
  const std::string unsignedDir = dir / "unsigned";
  MakeDirs(unsignedDir);
  for (const char* name : {"patch.z", "patch.z.minisig", "patch.z.digests", "patch.z.digests.minisig",
                           "vol.z.001", "vol.z.001.minisig"})
    WriteFile(unsignedDir + "/" + name, ReadFile(dir / name));
  ASSERT_EQ(Program("pack -q " + Q(source) + " " + Q(unsignedDir + "/patch.z")).status, 0);
  ASSERT_EQ(Program("pack -q --volume-size 1m " + Q(source) + " " + Q(unsignedDir + "/vol.z")).status, 0);
  EXPECT_EQ(FolderNames(unsignedDir), "patch.z\npatch.z.digests\nvol.z.001\n");

  // A failure publishes neither: the previous archive and signature stay as a pair.
  const std::string archive = dir / "patch.z", previous = ReadFile(archive) + ReadFile(archive + ".minisig");
  WriteFile(source + "/new.txt", "not to be published");
  ProgramRun r;
  if (!ProgramUnderWine()) {  // a POSIX mode
    ASSERT_EQ(::chmod(key.c_str(), 0640), 0);
    r = Program("pack -q --sign " + Q(key) + " " + Q(source) + " " + Q(archive));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("can be read or written by other users"), std::string::npos) << r.err;
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
  }
  ASSERT_EQ(::unlink((archive + ".minisig").c_str()), 0);
  MakeDirs(archive + ".minisig");  // a signature that cannot be replaced
  r = Program("pack -q --sign " + Q(key) + " " + Q(source) + " " + Q(archive));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(archive), previous.substr(0, size_t(FileSize(archive))));
  EXPECT_EQ(FolderNames(dir.Path()).find(".partial"), std::string::npos) << FolderNames(dir.Path());
}

// verify of a signed volume set checks every volume: a changed byte or a missing signature in any
// of them fails it, and so does a set missing a volume, which the first volume's header shows.
TEST_F(Signing, VerifyOfAVolumeSetChecksEveryVolume) {
  WriteFile(source + "/big.bin", RandomBytes(500000, 4));
  const std::string archive = dir / "vol.z";
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* says;
  };
  const Case cases[] = {
      {"a changed byte in the second volume",
       [&] {
         std::string bytes = ReadFile(archive + ".002");
         bytes[1000] = char(bytes[1000] ^ 1);
         WriteFile(archive + ".002", bytes);
       },
       "vol.z.002"},
      {"the second volume's signature missing", [&] { ::unlink((archive + ".002.minisig").c_str()); },
       "vol.z.002.minisig"},
      {"the last volume and its signature missing",
       [&] {
         ::unlink((archive + ".003").c_str());
         ::unlink((archive + ".003.minisig").c_str());
       },
       "incomplete"},
      {"the second volume and its signature missing",
       [&] {
         ::unlink((archive + ".002").c_str());
         ::unlink((archive + ".002.minisig").c_str());
       },
       "incomplete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(
        Program("pack -q --volume-size 300000 --sign " + Q(key) + " " + Q(source) + " " + Q(archive)).status,
        0);
    ASSERT_TRUE(FileExists(archive + ".003"));
    ASSERT_EQ(Program("verify " + Q(archive + ".001") + " -p " + Q(pub)).status, 0);
    c.damage();
    for (const std::string& named : {archive, archive + ".001"}) {
      ProgramRun v = Program("verify " + Q(named) + " -p " + Q(pub));
      EXPECT_EQ(v.status, 1) << named;
      EXPECT_NE(v.err.find(c.says), std::string::npos) << v.err;
    }
    RunCommand("rm -f " + Q(archive) + ".*");
  }
}

// Every set pack writes, test and verify accept: one of over 999 volumes (numbered on as .1000),
// and one of volumes of the smallest size (32 bytes: the start header whole in the first volume).
// A smaller size is a usage error, before anything is written.
TEST_F(Signing, SetsOfManyOrSmallestVolumesPassTestAndVerify) {
  const std::string small = dir / "small";  // some 1,300 volumes of 32 bytes
  MakeDirs(small);
  WriteFile(small + "/data.bin", RandomBytes(40000, 5));
  MakeDirs(dir / "out");
  const std::string archive = dir / "out/vol.z";
  ProgramRun pack = Program("pack -q --volume-size 32 --sign " + Q(key) + " " + Q(small) + " " + Q(archive));
  ASSERT_EQ(pack.status, 0) << pack.err;
  ASSERT_TRUE(FileExists(archive + ".1000"));
  for (const std::string& command :
       {"verify " + Q(archive) + " -p " + Q(pub), "test -q " + Q(archive + ".001")}) {
    ProgramRun r = Program(command);
    EXPECT_EQ(r.status, 0) << command << ": " << r.err;
  }
  // The last volume missing is still seen, past the thousandth.
  std::string last = archive + ".1000";
  for (int n = 1001; FileExists(archive + "." + std::to_string(n)); ++n)
    last = archive + "." + std::to_string(n);
  ASSERT_EQ(::unlink(last.c_str()), 0);
  ProgramRun v = Program("verify " + Q(archive) + " -p " + Q(pub));
  EXPECT_EQ(v.status, 1);
  EXPECT_NE(v.err.find("incomplete"), std::string::npos) << v.err;
  RunCommand("rm -f " + Q(archive) + ".*");
  ProgramRun tiny = Program("pack -q --volume-size 31 " + Q(small) + " " + Q(archive));
  EXPECT_EQ(tiny.status, 2);
  EXPECT_NE(tiny.err.find("--volume-size takes a size from 32 to"), std::string::npos) << tiny.err;
  EXPECT_FALSE(FileExists(archive + ".001"));
}

// A kill from a library preloaded into the program (LD_PRELOAD), which a Windows program does not load.
// A kill between the renames of a volume and of its signature: verify then either holds (a whole
// pair, old or new) or fails saying the archive changed, as minisign does; the next pack --sign
// leaves a pair that holds.
TEST_F(Signing, AKillBetweenArchiveAndSignatureNeverPassesAMismatchedPair) {
  SKIP_UNDER_WINE();
  const std::string archive = dir / "patch.z";
  for (const std::string& killedAt : {std::string("patch.z.minisig"), std::string("patch.z")}) {
    WriteFile(source + "/version.txt", "release before the kill at " + killedAt);
    ASSERT_EQ(Program("pack -q --sign " + Q(key) + " " + Q(source) + " " + Q(archive)).status, 0);
    WriteFile(source + "/version.txt", "release killed at " + killedAt);
    std::string killed;  // the shell's report of how the program ended
    RunCommand("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 LD_PRELOAD=" +
                   std::string(KILL_ON_RENAME) + " KILL_ON_RENAME_TO=" + Q(killedAt) + " " +
                   ProgramUnderTest() + " pack -q --sign " + Q(key) + " " + Q(source) + " " + Q(archive) +
                   " >/dev/null 2>&1; echo $?",
               &killed);
    ASSERT_EQ(killed, std::to_string(128 + SIGKILL) + "\n") << killedAt;
    ProgramRun v = Program("verify " + Q(archive) + " -p " + Q(pub));
    EXPECT_EQ(v.status == 0, MinisignAccepts(archive, pub)) << killedAt << ": " << v.err;
    if (v.status != 0) {
      EXPECT_NE(v.err.find("was changed since it was signed"), std::string::npos) << v.err;
    }
    ASSERT_EQ(Program("pack -q --sign " + Q(key) + " " + Q(source) + " " + Q(archive)).status, 0) << killedAt;
    ProgramRun after = Program("verify --test " + Q(archive) + " -p " + Q(pub));
    EXPECT_EQ(after.status, 0) << killedAt << ": " << after.err;
    EXPECT_TRUE(MinisignAccepts(archive, pub)) << killedAt;
  }
}

}  // namespace
