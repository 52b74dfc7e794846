// What the suites of packing with a previous archive reused share: a patch tree, a previous
// archive of it made by 7-Zip at another level, and the next release, the same folder made afresh.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "PatchTreeFixture.h"
#include "SevenZip.h"
#include "TestSupport.h"

inline uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline std::map<std::string, std::map<std::string, std::string>> ByPath(const std::string& archive) {
  std::map<std::string, std::map<std::string, std::string>> result;
  for (auto& item : ListWith7zz(archive)) result[item["Path"]] = item;
  return result;
}

class Reuse : public PatchTreeFixture {
 protected:
  void SetUp() override {
    PatchTreeFixture::SetUp();
    zip.VerifyBeforePublish = true;
    zip.OnMessage = [&](TObject*, int code, const std::string&, const WideString&) { codes.push_back(code); };
    previous = dir / "previous.z";
    // Made at another level than the tool's, so a copied item is told from one compressed anew
    // by its packed size; still LZMA and not solid, as reuse requires.
    ASSERT_EQ(RunCommand("cd " + ShellQuote(source) + " && 7zz a -t7z -m0=LZMA -mx1 -ms=off " +
                         ShellQuote(previous) + " . >/dev/null"),
              0);
    // The next release: the same folder made afresh (every time new).
    release = dir / "release";
    ASSERT_EQ(RunCommand("cp -r " + ShellQuote(source) + " " + ShellQuote(release)), 0);
  }

  // Packs release with previous reused into archive; Add's result.
  int32_t PackReusing(const std::string& archive, const std::string& reuse) {
    zip.ReuseArchive = W(reuse);
    const int32_t result = PackFolder(zip, release, archive);
    zip.ReuseArchive.clear();
    return result;
  }

  TSevenZip zip{nullptr};
  std::vector<int> codes;
  std::string previous, release;
};
