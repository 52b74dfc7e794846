// Keys and signatures in minisign's format, checked both ways against the real minisign: keys made
// by either tool, with and without a password, sign with either tool and verify with both.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "KeyFiles.h"
#include "SignedFile.h"
#include "SigningError.h"
#include "SigningFiles.h"
#include "TestSupport.h"

namespace {

enum class Tool { Minisign, Ours };

struct InteropCase {
  const char* name;
  Tool keyMaker;
  bool password;
  Tool signer;
};

std::ostream& operator<<(std::ostream& out, const InteropCase& c) {
  return out << c.name;
}

class Interop : public ::testing::TestWithParam<InteropCase> {
 protected:
  TempDir dir;
  const std::string pub = dir / "release.pub", key = dir / "release.key", file = dir / "patch.z",
                    passwordFile = dir / "password";
  const std::string password = "correct horse";

  TPasswordSource Source(bool withPassword) const {
    return withPassword ? TPasswordSource{TPasswordSource::File, passwordFile}
                        : TPasswordSource{TPasswordSource::None, {}};
  }
};

TEST_P(Interop, KeysAndSignaturesWorkInBothTools) {
  const InteropCase& c = GetParam();
  WriteFile(passwordFile, password + "\n");
  WriteFile(file, RandomBytes(300000, 5) + "patch");

  if (c.keyMaker == Tool::Minisign) {
    const std::string input = c.password
                                  ? "printf '%s\\n%s\\n' " + ShellQuote(password) + " " + ShellQuote(password)
                                  : std::string("true");
    ASSERT_EQ(RunCommand(input + " | minisign -G " + (c.password ? "" : "-W ") + "-p " + ShellQuote(pub) +
                         " -s " + ShellQuote(key) + " >/dev/null 2>&1"),
              0);
  } else {
    CreateKeyPair(pub, key, Source(c.password));
#ifndef _WIN32
    // POSIX modes: on Windows the key's protection is its access list, not a mode.
    struct stat st;
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
  }

  if (c.signer == Tool::Minisign) {
    const std::string input = c.password ? "printf '%s\\n' " + ShellQuote(password) : std::string("true");
    ASSERT_EQ(RunCommand(input + " | minisign -S " + (c.password ? "" : "-W ") + "-s " + ShellQuote(key) +
                         " -m " + ShellQuote(file) + " >/dev/null 2>&1"),
              0);
  } else {
    const TSecretKey secret = LoadSecretKey(key, Source(c.password));
    signing_files::ReplaceFile(file + ".minisig", SignFile(secret, file, "patch.z", 1700000000));
  }

  std::string output;
  EXPECT_EQ(RunCommand("minisign -Vm " + ShellQuote(file) + " -p " + ShellQuote(pub) + " 2>&1", &output), 0)
      << output;
  const TVerification ours = VerifyFile(file, file + ".minisig", LoadPublicKey(pub));
  EXPECT_EQ(ours.Outcome, TVerifyOutcome::Good) << ours.Message;
  if (c.signer == Tool::Ours) {
    // minisign shows the trusted comment it verified: ours names the file, its size and SHA-256.
    std::string sha;
    RunCommand("sha256sum " + ShellQuote(file) + " | cut -d' ' -f1 | tr -d '\\n'", &sha);
    const std::string comment =
        "timestamp:1700000000\tfile:patch.z\tsize:" + std::to_string(FileSize(file)) + "\tsha256:" + sha;
    EXPECT_NE(output.find("Trusted comment: " + comment), std::string::npos) << output;
    EXPECT_EQ(ours.Signature.TrustedComment, comment);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Minisign, Interop,
    ::testing::Values(InteropCase{"TheirKeyOurSignature", Tool::Minisign, false, Tool::Ours},
                      InteropCase{"TheirPasswordKeyOurSignature", Tool::Minisign, true, Tool::Ours},
                      InteropCase{"OurKeyTheirSignature", Tool::Ours, false, Tool::Minisign},
                      InteropCase{"OurPasswordKeyTheirSignature", Tool::Ours, true, Tool::Minisign},
                      InteropCase{"OurKeyOurSignature", Tool::Ours, false, Tool::Ours},
                      InteropCase{"TheirKeyTheirSignature", Tool::Minisign, false, Tool::Minisign}),
    [](const ::testing::TestParamInfo<InteropCase>& param) { return std::string(param.param.name); });

}  // namespace
