// A patch tree and a key pair without password that the program's keygen made: release.key and
// release.pub beside it, for the signing suites that run the program as a build server runs it and
// compare every verdict with the real minisign's.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "PatchTreeFixture.h"
#include "ProgramRun.h"
#include "TestSupport.h"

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
