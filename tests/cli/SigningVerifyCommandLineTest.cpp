// verify and pack --since-key: each fault of a signature told apart, planted signatures, keys and
// archives refused at once, and a previous release's manifest taken only when its signature holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "ProgramRun.h"
#include "SigningFixture.h"
#include "TestSupport.h"

namespace {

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

}  // namespace
