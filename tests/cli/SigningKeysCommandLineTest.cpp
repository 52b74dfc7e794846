// keygen and the secret keys that sign: made without overwriting anything, with a password asked
// on a terminal or read from a file, and refused when others can read them, they belong to another
// user, or they are damaged.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "ProgramRun.h"
#include "SigningFixture.h"
#include "TestSupport.h"

namespace {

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

}  // namespace
