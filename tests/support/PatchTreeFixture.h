// A test with a small patch-like tree in a temporary folder: dir holds it as dir/patch (source).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SevenZip.h"
#include "TestSupport.h"

class PatchTreeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    source = dir / "patch";
    MakePatchTree(source);
  }
  TempDir dir;
  std::string source;
};

// The same tree and a component that verifies before it publishes, its messages collected as
// "<code> <path with slashes>".
class VerifyingPackFixture : public PatchTreeFixture {
 protected:
  void SetUp() override {
    PatchTreeFixture::SetUp();
    zip.VerifyBeforePublish = true;
    zip.OnMessage = [&](TObject*, int code, const std::string&, const WideString& name) {
      messages.push_back(std::to_string(code) + " " + Slashes(U8(name)));
    };
  }
  TSevenZip zip{nullptr};
  std::vector<std::string> messages;
};
