// Keys and signatures in minisign's format, checked both ways against the real minisign: keys made
// by either tool, with and without a password, sign with either tool and verify with both.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "KeyFiles.h"
#include "ManifestSigning.h"
#include "NativeNames.h"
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

// The name a signature gives a file is the published file's own name, whatever form its path took:
// the system's separators, a drive, the long-path and UNC prefixes; a character that separates
// nothing here ("\" and ":" on POSIX) is part of the name.
TEST(SignedName, IsTheFilesOwnNameWhateverFormItsPathTook) {
  const struct {
    const char* path;
    const char* name;
  } kCases[] = {
#ifdef _WIN32
      {"Z:\\tmp\\out\\win-patch.z", "win-patch.z"},
      {"Z:/tmp/out/win-patch.z", "win-patch.z"},
      {"\\\\?\\Z:\\tmp\\out\\win-patch.z", "win-patch.z"},
      {"\\\\?\\UNC\\server\\share\\win-patch.z", "win-patch.z"},
      {"\\\\server\\share\\out\\win-patch.z", "win-patch.z"},
      {"out\\win-patch.z", "win-patch.z"},
      {"Z:win-patch.z", "win-patch.z"},
      {"/tmp/out/win-patch.z", "win-patch.z"},
#else
      {"/tmp/out/patch.z", "patch.z"},
      {"out/patch.z", "patch.z"},
      {"out\\patch.z", "out\\patch.z"},
      {"Z:patch.z", "Z:patch.z"},
      {"/tmp/Z:\\out\\patch.z", "Z:\\out\\patch.z"},
#endif
      {"补丁.z", "补丁.z"},
  };
  for (const auto& c : kCases) EXPECT_EQ(platform::FileNameOf(c.path), c.name) << c.path;
}

// A manifest signed and checked through each form of its absolute path that this system takes: the
// signature names the file alone, so minisign shows that name and every form checks good.
TEST(SignedName, AManifestSignedThroughAnyFormOfItsPathNamesItAlone) {
  TempDir dir;
  const std::string pub = dir / "release.pub", key = dir / "release.key", manifest = dir / "release-2.json";
  CreateKeyPair(pub, key, {TPasswordSource::None, {}});
  const TSecretKey secret = LoadSecretKey(key, {TPasswordSource::None, {}});
  const std::string bytes = "{\"files\":[]}\n";
  WriteFile(manifest, bytes);
  std::vector<std::string> forms = {manifest};
#ifdef _WIN32
  // The test's folders are Unix paths, the same files on drive Z under wine.
  std::string windows = "Z:" + manifest;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  forms.insert(forms.end(), {windows, "\\\\?\\" + windows, "Z:" + manifest});
#endif
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    ASSERT_NO_THROW(SignManifest(form, secret));
    std::string shown;
    EXPECT_EQ(RunCommand("minisign -Vm " + ShellQuote(manifest) + " -p " + ShellQuote(pub) + " 2>&1", &shown),
              0)
        << shown;
    EXPECT_NE(shown.find("\tfile:release-2.json\t"), std::string::npos) << shown;
    for (const std::string& checked : forms) {
      EXPECT_NO_THROW(CheckManifestSignature(bytes, checked, pub)) << checked;
      const TVerification v = VerifyFile(checked, manifest + ".minisig", LoadPublicKey(pub));
      EXPECT_EQ(v.Outcome, TVerifyOutcome::Good) << checked << ": " << v.Message;
    }
  }
}

}  // namespace
