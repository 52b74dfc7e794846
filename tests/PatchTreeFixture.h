// A test with a small patch-like tree in a temporary folder: dir holds it as dir/patch (source).
#pragma once

#include <gtest/gtest.h>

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
