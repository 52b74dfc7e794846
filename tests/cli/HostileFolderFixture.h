// The packer run as an operator (or root) runs it on ordinary Linux folders that a careless or
// hostile user prepared: every case ends in a sound archive or a clear failure naming the entry,
// and nothing outside the job is ever written. A small tree in src and an empty folder out to
// publish in, with the ways of packing and reading back that the cases share.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ProgramRun.h"
#include "TestSupport.h"

class HostileFolderCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    src = dir / "src";
    MakeDirs(src + "/sub");
    WriteFile(src + "/a.txt", "alpha");
    WriteFile(src + "/sub/b.txt", "beta");
    out = dir / "out";
    MakeDirs(out);
  }
  ProgramRun Pack(const std::string& folder, const std::string& archive, const std::string& options = "") {
    return Program("pack -q " + options + " " + ShellQuote(folder) + " " + ShellQuote(archive));
  }
  // Whether 7zz extracts the archive into a new folder equal to the tree, byte for byte and name for name.
  bool SevenZipRestores(const std::string& archive, const std::string& tree) {
    TempDir x;
    if (RunCommand("7zz x -y -o" + ShellQuote(x.Path()) + " " + ShellQuote(archive) + " >/dev/null 2>&1") !=
        0)
      return false;
    return RunCommand("diff -r " + ShellQuote(x.Path()) + " " + ShellQuote(tree) + " >/dev/null 2>&1") == 0;
  }
  std::set<std::string> Paths(const std::string& archive) {
    std::set<std::string> paths;
    for (auto& item : ListWith7zz(archive)) paths.insert(item["Path"]);
    return paths;
  }
  TempDir dir;
  std::string src, out;
};
