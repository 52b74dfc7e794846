// keygen, verify and signed manifests, run as a build server runs the program; every verdict is
// compared with the real minisign's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "KeyFiles.h"
#include "PatchTreeFixture.h"
#include "ProgramRun.h"
#include "SignedFile.h"
#include "TestSupport.h"

namespace {

class Signing : public PatchTreeFixture {
 protected:
  void SetUp() override {
    PatchTreeFixture::SetUp();
    ASSERT_EQ(Program("keygen --no-password -p " + Q(pub) + " -s " + Q(key)).status, 0);
  }
  static std::string Q(const std::string& s) { return ShellQuote(s); }
  bool MinisignAccepts(const std::string& file, const std::string& publicKey) {
    return RunCommand("minisign -Vm " + Q(file) + " -p " + Q(publicKey) + " >/dev/null 2>&1") == 0;
  }
  const std::string pub = dir / "release.pub", key = dir / "release.key";
};

// Replaces line `index` (from 0) of a text file by what change makes of it.
void ChangeLine(const std::string& path, size_t index, const std::function<void(std::string&)>& change) {
  std::string text = ReadFile(path), out;
  size_t start = 0;
  for (size_t i = 0; start < text.size(); ++i) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    if (i == index) change(line);
    out += line + "\n";
    start = end + 1;
  }
  WriteFile(path, out);
}

TEST_F(Signing, KeygenMakesAPrivateKeyAndNeverOverwrites) {
  struct stat st;
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  if (!ProgramUnderWine()) {  // a POSIX mode
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  const std::string before = ReadFile(key) + ReadFile(pub);
  for (const std::string& other :
       {"-p " + Q(pub) + " -s " + Q(dir / "new.key"), "-p " + Q(dir / "new.pub") + " -s " + Q(key)}) {
    ProgramRun r = Program("keygen --no-password " + other);
    EXPECT_EQ(r.status, 1) << other;
    EXPECT_NE(r.err.find("exists; it is not overwritten"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFile(key) + ReadFile(pub), before);
  EXPECT_FALSE(FileExists(dir / "new.key") || FileExists(dir / "new.pub")) << FolderNames(dir.Path());
  // A link where the secret key goes is not followed (a symbolic link, which wine shows as its target).
  if (!ProgramUnderWine()) {
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "link.key").c_str()), 0);
    EXPECT_EQ(Program("keygen --no-password -p " + Q(dir / "l.pub") + " -s " + Q(dir / "link.key")).status,
              1);
    EXPECT_FALSE(FileExists(dir / "elsewhere"));
  }
  // No terminal and no password option: a clear failure, no key.
  ProgramRun r{RunCommand("setsid -w " + std::string(ProgramUnderTest()) + " keygen -p " + Q(dir / "t.pub") +
                          " -s " + Q(dir / "t.key") + " </dev/null 2>" + Q(dir / "err")),
               "", ReadFile(dir / "err")};
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("no terminal to ask the password on"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(dir / "t.key"));
}

// A pseudo-terminal: wine's own console stands between it and a Windows program, and draws it its way.
// The password asked twice on a terminal with echo off; the key opens with it, in minisign too.
TEST_F(Signing, KeygenAsksThePasswordTwiceWithoutEcho) {
  SKIP_UNDER_WINE();
  const std::string secret = "s3cret-horse";
  for (const std::string& second : {std::string("different"), secret}) {
    int master = -1;
    pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
      ::execl(ProgramUnderTest(), ProgramUnderTest(), "keygen", "-p", (dir / "t.pub").c_str(), "-s",
              (dir / "t.key").c_str(), (char*)nullptr);
      ::_exit(127);
    }
    std::string screen;
    char buffer[256];
    // Reads the screen until text shows, or for at most 30 s, so a program that waits can fail the test.
    auto readUntil = [&](const std::string& text) {
      while (screen.find(text) == std::string::npos) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 30000) <= 0) break;
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        screen.append(buffer, size_t(n));
      }
    };
    readUntil("Password for the new secret key: ");
    ASSERT_EQ(::write(master, (secret + "\n").data(), secret.size() + 1), ssize_t(secret.size() + 1));
    readUntil("again: ");
    ASSERT_EQ(::write(master, (second + "\n").data(), second.size() + 1), ssize_t(second.size() + 1));
    readUntil("\n\n\n");  // to the end of the output
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(screen.find(secret), std::string::npos) << "echoed: " << screen;
    if (second != secret) {
      EXPECT_EQ(WEXITSTATUS(status), 1) << screen;
      EXPECT_NE(screen.find("the two passwords differ"), std::string::npos) << screen;
      EXPECT_FALSE(FileExists(dir / "t.key") || FileExists(dir / "t.pub"));
      continue;
    }
    ASSERT_EQ(WEXITSTATUS(status), 0) << screen;
  }
  WriteFile(dir / "f", "signed by minisign with our password key");
  ASSERT_EQ(RunCommand("echo " + Q(secret) + " | minisign -S -s " + Q(dir / "t.key") + " -m " + Q(dir / "f") +
                       " >/dev/null 2>&1"),
            0);
  EXPECT_TRUE(MinisignAccepts(dir / "f", dir / "t.pub"));
}

// Each fault a launcher may meet: verify tells it apart, fails with status 1, and minisign agrees
// that the archive is not to be trusted.
TEST_F(Signing, VerifyTellsEachFaultApart) {
  const std::string archive = dir / "patch.z", signature = archive + ".minisig";
  ASSERT_EQ(Program("pack -q " + Q(source) + " " + Q(archive)).status, 0);
  ASSERT_EQ(RunCommand("minisign -S -W -s " + Q(key) + " -m " + Q(archive) + " >/dev/null 2>&1"), 0);
  ASSERT_EQ(Program("keygen --no-password -p " + Q(dir / "other.pub") + " -s " + Q(dir / "other.key")).status,
            0);
  const std::string goodArchive = ReadFile(archive), goodSignature = ReadFile(signature);

  ProgramRun good = Program("verify " + Q(archive) + " -p " + Q(pub) + " --test");
  ASSERT_EQ(good.status, 0) << good.err;
  EXPECT_NE(good.out.find("signature good"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("trusted comment: timestamp:"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("items OK"), std::string::npos) << "--test decodes the items: " << good.out;

  struct Fault {
    const char* name;
    std::function<void()> make;
    const char* message;
    bool minisignRejects = true;  // minisign does not compare the signed name with the file's
  };
  const Fault faults[] = {
      {"no signature file", [&] { ::unlink(signature.c_str()); }, "no signature file"},
      {"another key's signature",
       [&] {
         RunCommand("minisign -S -W -s " + Q(dir / "other.key") + " -m " + Q(archive) + " >/dev/null 2>&1");
       },
       "was signed with another key"},
      {"a flipped byte of the archive",
       [&] {
         std::string bytes = goodArchive;
         bytes[bytes.size() / 2] ^= 1;
         WriteFile(archive, bytes);
       },
       "was changed since it was signed"},
      {"a changed trusted comment",
       [&] { ChangeLine(signature, 2, [](std::string& l) { l += "\tfile:other.z"; }); },
       "trusted comment of"},
      {"a flipped byte of the signature",
       [&] { ChangeLine(signature, 1, [](std::string& l) { l[60] = l[60] == 'A' ? 'B' : 'A'; }); },
       "its signature bytes were changed"},
      {"another file's signature, both renamed",
       [&] {
         WriteFile(dir / "older.z", goodArchive);
         RunCommand("minisign -S -W -s " + Q(key) + " -m " + Q(dir / "older.z") + " >/dev/null 2>&1");
         WriteFile(signature, ReadFile(dir / "older.z.minisig"));
       },
       "holds a file signed as older.z, not as patch.z", false},
      {"a good signature whose trusted comment names no file",
       [&] {
         RunCommand("minisign -S -W -s " + Q(key) + " -m " + Q(archive) +
                    " -t 'timestamp:1700000000' >/dev/null 2>&1");
       },
       "names no file (no file: field), so it cannot be the signature of patch.z", false},
      {"a cut signature file", [&] { WriteFile(signature, goodSignature.substr(0, 80)); }, "is damaged"},
      {"a signature line that is not base64",
       [&] { ChangeLine(signature, 1, [](std::string& l) { l[20] = '*'; }); }, "is damaged"},
  };
  for (const Fault& fault : faults) {
    WriteFile(archive, goodArchive);
    WriteFile(signature, goodSignature);
    fault.make();
    ProgramRun r = Program("verify " + Q(archive) + " -p " + Q(pub) + " --test");
    EXPECT_EQ(r.status, 1) << fault.name;
    EXPECT_NE(r.err.find(fault.message), std::string::npos) << fault.name << ": " << r.err;
    EXPECT_EQ(r.out.find("items OK"), std::string::npos) << fault.name << ": nothing decoded";
    if (fault.minisignRejects) {
      EXPECT_FALSE(MinisignAccepts(archive, pub)) << fault.name;
    }
  }
}

// What a planted file can be: one that blocks its reader, one that never ends, one far too large.
struct Plant {
  const char* name;
  std::function<bool(const std::string& path)> make;
  const char* message;     // in the refusal
  bool posixOnly = false;  // FIFOs and links to devices, which a Windows folder does not hold
};

const Plant kPlants[] = {
    {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
     ": it is a FIFO, not a regular file", true},
    {"a link to /dev/zero", [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; },
     ": it is a device, not a regular file", true},
    {"a file of 1 GiB",
     [](const std::string& p) {
       const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);  // private, as a key must be
       const bool made = fd >= 0 && ::ftruncate(fd, off_t(1) << 30) == 0;
       return ::close(fd) == 0 && made;
     },
     ": larger than the "},
};

// A signature, a key or the archive that verify, pack --sign or pack --since-key reads may have
// been planted by whoever can write beside it: it is refused at once, naming it, and never waited
// on nor read without end.
TEST_F(Signing, PlantedSignaturesKeysAndArchivesAreRefusedAtOnceNamingThem) {
  const std::string archive = dir / "patch.z", manifest = dir / "release.json";
  ASSERT_EQ(Program("pack -q --sign " + Q(key) + " " + Q(source) + " " + Q(archive)).status, 0);
  ASSERT_EQ(Program("manifest " + Q(source) + " -o " + Q(manifest) + " --sign " + Q(key)).status, 0);
  struct Target {
    std::string file;       // replaced by the plant
    std::string arguments;  // a command that reads it
    bool sized = true;      // false: it may be of any size (an archive)
  };
  const std::string verify = "verify " + Q(archive) + " -p " + Q(pub);
  const Target targets[] = {
      {archive + ".minisig", verify},
      {pub, verify},
      {archive, verify, false},
      {key, "pack -q --sign " + Q(key) + " " + Q(source) + " " + Q(dir / "other.z")},
      {manifest + ".minisig", "pack -q --since " + Q(manifest) + " --since-key " + Q(pub) + " " + Q(source) +
                                  " " + Q(dir / "since.z")},
  };
  for (const Target& target : targets) {
    const std::string original = ReadFile(target.file);
    for (const Plant& plant : kPlants) {
      if (plant.posixOnly && ProgramUnderWine()) continue;
      if (!target.sized && std::string(plant.name) == "a file of 1 GiB") continue;
      ASSERT_EQ(::unlink(target.file.c_str()), 0);
      ASSERT_TRUE(plant.make(target.file)) << plant.name;
      const ProgramRun r = BoundedProgram(target.arguments);
      EXPECT_EQ(r.status, 1) << target.file << " as " << plant.name << ": " << r.err;
      EXPECT_NE(r.err.find("cannot read " + target.file + plant.message), std::string::npos)
          << target.file << " as " << plant.name << ": " << r.err;
      ASSERT_EQ(::unlink(target.file.c_str()), 0);
      WriteFile(target.file, original);
      ASSERT_EQ(::chmod(target.file.c_str(), 0600), 0);
    }
  }
  EXPECT_EQ(Program(verify).status, 0) << "the files put back";

  // A planted signature of the digests that a reuse job reads before it packs: the job goes on to
  // the publish, which refuses to replace what is no regular file.
  const std::string digestsSignature = archive + ".digests.minisig";
  for (const Plant& plant : kPlants) {
    if (plant.posixOnly && ProgramUnderWine()) continue;
    if (std::string(plant.name) == "a file of 1 GiB") continue;  // a regular file: replaced
    ASSERT_EQ(::unlink(digestsSignature.c_str()), 0);
    ASSERT_TRUE(plant.make(digestsSignature)) << plant.name;
    const ProgramRun r = BoundedProgram("pack -q --reuse " + Q(archive) + " --sign " + Q(key) + " " +
                                        Q(source) + " " + Q(archive));
    EXPECT_EQ(r.status, 1) << plant.name << ": " << r.err;
    EXPECT_NE(r.err.find("not a regular file: " + digestsSignature), std::string::npos)
        << plant.name << ": " << r.err;
  }
}

TEST_F(Signing, SecretKeyReadableByOthersOrAWrongPasswordSignsNothing) {
  const std::string manifest = dir / "release.json";
  ProgramRun r;
  if (!ProgramUnderWine()) {  // a POSIX mode
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    r = Program("manifest " + Q(source) + " -o " + Q(manifest) + " --sign " + Q(key));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("can be read or written by other users (mode 0644)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("chmod 600"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(manifest));
  }

  const std::string password = "the right one";
  WriteFile(dir / "pw", password + "\n");
  WriteFile(dir / "wrong", "not it\n");
  ASSERT_EQ(Program("keygen --password-file " + Q(dir / "pw") + " -p " + Q(dir / "p.pub") + " -s " +
                    Q(dir / "p.key"))
                .status,
            0);
  r = Program("manifest " + Q(source) + " -o " + Q(manifest) + " --sign " + Q(dir / "p.key") +
              " --password-file " + Q(dir / "wrong"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("wrong password for"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Deriving a key from the password and decrypting the secret key... \npatchpacker: "),
            std::string::npos)
      << "the reason on a line of its own: " << r.err;
  EXPECT_EQ((r.out + r.err).find("not it"), std::string::npos);
  EXPECT_FALSE(FileExists(manifest));

  // pack says while it derives the key, as minisign does, and its time covers the derivation (scrypt
  // takes seconds; packing this folder a fraction of one).
  const auto start = std::chrono::steady_clock::now();
  r = Program("pack --json --sign " + Q(dir / "p.key") + " --password-file " + Q(dir / "pw") + " " +
              Q(source) + " " + Q(dir / "signed.z"));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Deriving a key from the password and decrypting the secret key... done\n");
  const auto number = [&](const std::string& name) {
    const size_t at = r.out.find("\"" + name + "\": ");
    return at == std::string::npos ? -1.0 : std::stod(r.out.substr(at + name.size() + 4));
  };
  EXPECT_GT(number("key_seconds"), 0.0) << r.out;
  EXPECT_GE(number("seconds"), number("key_seconds")) << r.out;
  EXPECT_GE(number("seconds"), 0.7 * wall) << r.out;
  EXPECT_TRUE(MinisignAccepts(dir / "signed.z", dir / "p.pub"));
}

// A secret key is the signer's own: another user's key (root signing with an operator's 0600 key)
// signs nothing, and the pack fails naming the key's owner before anything is packed.
TEST_F(Signing, AnotherUsersSecretKeySignsNothingNamingItsOwner) {
  if (ProgramUnderWine()) GTEST_SKIP() << "the Windows owner is tested with the platform layer";
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  ASSERT_EQ(::chown(key.c_str(), 65534, 65534), 0);
  const std::string archive = dir / "out/patch.z";
  MakeDirs(dir / "out");
  for (const std::string& command :
       {"pack -q --sign " + Q(key) + " " + Q(source) + " " + Q(archive),
        "manifest " + Q(source) + " -o " + Q(dir / "out/release.json") + " --sign " + Q(key)}) {
    ProgramRun r = Program(command);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_NE(r.err.find("secret key " + key + " belongs to nobody (uid 65534)"), std::string::npos) << r.err;
    EXPECT_EQ(FolderNames(dir / "out"), "") << command;
  }
  // Given back to the signer, the same key signs.
  ASSERT_EQ(::chown(key.c_str(), 0, 0), 0);
  ProgramRun r = Program("pack -q --sign " + Q(key) + " " + Q(source) + " " + Q(archive));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(MinisignAccepts(archive, pub));
}

TEST_F(Signing, PackSinceAcceptsOnlyAManifestWhoseSignatureHolds) {
  const std::string manifest = dir / "release-1.json";
  ProgramRun r = Program("manifest " + Q(source) + " -o " + Q(manifest) + " --sign " + Q(key));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(MinisignAccepts(manifest, pub));
  WriteFile(source + "/new.txt", "changed since release 1");
  ASSERT_EQ(Program("keygen --no-password -p " + Q(dir / "other.pub") + " -s " + Q(dir / "other.key")).status,
            0);

  const std::string goodManifest = ReadFile(manifest);
  struct Case {
    const char* name;
    std::string previous, publicKey;
    std::function<void()> make;
    const char* message;  // nullptr: packed
  };
  const Case cases[] = {
      {"signed manifest", manifest, pub, [] {}, nullptr},
      {"manifest changed after signing", manifest, pub, [&] { WriteFile(manifest, goodManifest + " "); },
       "was changed since it was signed"},
      {"another key", manifest, dir / "other.pub", [] {}, "signed with another key"},
      {"no signature", manifest, pub, [&] { ::unlink((manifest + ".minisig").c_str()); },
       "no signature file"},
      {"a good signature naming no file", manifest, pub,
       [&] {
         RunCommand("minisign -S -W -s " + Q(key) + " -m " + Q(manifest) +
                    " -t 'timestamp:1' >/dev/null 2>&1");
       },
       "names no file (no file: field)"},
      {"another release's manifest under this name", manifest, pub,
       [&] {
         ASSERT_EQ(Program("manifest " + Q(source) + " -o " + Q(dir / "release-0.json") + " --sign " + Q(key))
                       .status,
                   0);
         WriteFile(manifest, ReadFile(dir / "release-0.json"));
         WriteFile(manifest + ".minisig", ReadFile(dir / "release-0.json.minisig"));
       },
       "holds a file signed as release-0.json, not as release-1.json"},
      {"a folder", source, pub, [] {}, "needs a signed manifest, not a folder"},
  };
  const std::string signature = ReadFile(manifest + ".minisig");
  for (const Case& c : cases) {
    WriteFile(manifest, goodManifest);
    WriteFile(manifest + ".minisig", signature);
    c.make();
    const std::string archive = dir / "patch-2.z";
    ::unlink(archive.c_str());
    r = Program("pack -q --since " + Q(c.previous) + " --since-key " + Q(c.publicKey) + " " + Q(source) +
                " " + Q(archive));
    if (c.message == nullptr) {
      EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
      EXPECT_TRUE(FileExists(archive)) << c.name;
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(FileExists(archive)) << c.name;
  }
}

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

// Flips one bit of the secret key's bytes at offset (of the decoded key line) in a key file.
void FlipKeyBit(const std::string& keyFile, size_t offset) {
  ASSERT_EQ(RunCommand("python3 -c 'import base64,sys; p=sys.argv[1]; l=open(p).read().split(\"\\n\"); "
                       "b=bytearray(base64.b64decode(l[1])); b[int(sys.argv[2])]^=4; "
                       "l[1]=base64.b64encode(b).decode(); open(p,\"w\").write(\"\\n\".join(l))' " +
                       ShellQuote(keyFile) + " " + std::to_string(offset)),
            0);
}

// A key without password carries no checksum when minisign made it: a bit flipped in it still
// shows (the public half must be the one the seed makes), and nothing is packed or published. One
// this tool made carries its checksum, which also covers the key id: a key id with a bit flipped
// would sign what every launcher refuses.
TEST_F(Signing, ADamagedKeyWithoutPasswordSignsNothing) {
  const std::string archive = dir / "patch.z";
  WriteFile(archive, "the live patch");
  struct Case {
    const char* what;
    bool ours;      // made by keygen --no-password, else by minisign -G -W
    size_t offset;  // in the decoded key line: 54 bytes of header, the key id, the seed, the public half
  };
  const Case cases[] = {{"a bit of the seed", false, 54 + 8 + 5},
                        {"a bit of the public half", false, 54 + 8 + 40},
                        {"a bit of the key id of a key with a checksum", true, 54 + 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string k = dir / "damaged.key";
    ::unlink(k.c_str());
    if (c.ours) {
      WriteFile(k, ReadFile(key));
      ASSERT_EQ(::chmod(k.c_str(), 0600), 0);
    } else {
      ASSERT_EQ(
          RunCommand("minisign -G -W -p " + Q(dir / "minisign.pub") + " -s " + Q(k) + " -f >/dev/null 2>&1"),
          0);
    }
    FlipKeyBit(k, c.offset);
    ProgramRun r = Program("pack -q --sign " + Q(k) + " " + Q(source) + " " + Q(archive));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(k + " is damaged"), std::string::npos) << r.err;
    EXPECT_TRUE(ReadFile(archive) == "the live patch") << "the live patch was replaced";
    EXPECT_FALSE(FileExists(archive + ".minisig"));
    EXPECT_EQ(FolderNames(dir.Path()).find(".partial"), std::string::npos);
  }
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
