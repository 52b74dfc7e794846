// The header of a new archive places each packed stream (the items in folder order, each its
// recorded packed size long): verification decodes what it did not prove while the archive was
// written from that placement, also around an item that only the library's own decoder tests, and
// a stream must end exactly where the header says.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "PatchTreeFixture.h"
#include "TestShares.h"

namespace {

// What the header, as the library lists it, gets wrong about one item (for the seam, which takes
// no capture).
struct TDrift {
  std::u16string Path;
  int64_t Packed = 0;      // added to its recorded packed size
  bool LastBlock = false;  // its stream recorded after every other
};
TDrift gDrift;

void Drift(std::vector<TArchiveItem>& items) {
  uint32_t last = 0;
  for (const TArchiveItem& item : items) last = std::max(last, item.Block);
  for (TArchiveItem& item : items) {
    if (item.Path != gDrift.Path) continue;
    item.Packed = uint64_t(int64_t(item.Packed) + gDrift.Packed);
    if (gDrift.LastBlock) item.Block = last + 1;
  }
}

class HeaderPlacement : public VerifyingPackFixture {
 protected:
  void TearDown() override { SetHeaderItemsFault(nullptr); }
  const std::string archive = dir / "patch.z";
};

TEST_F(HeaderPlacement, AStreamRecordedElsewhereOrLongerThanItEndsFailsTheJob) {
  // ARM64 code goes through a filter the second decoder lacks: the library tests that item, and
  // the streams after it are decoded from where the header puts them.
  WriteFile(source + "/arm64.exe", MakeExecutable(300000, TMachine::Arm64));
  ASSERT_EQ(PackFolder(zip, source, archive), 0) << (messages.empty() ? "" : messages.front());
  ASSERT_EQ(zip.ItemsTestedByLibrary, 1);
  // The streams in folder order: the ARM64 item's must not be the last for a drift to show.
  std::vector<std::pair<uint32_t, std::string>> order;
  for (auto& item : ListWith7zz(archive))
    if (!item["Block"].empty()) order.emplace_back(uint32_t(std::stoul(item["Block"])), item["Path"]);
  std::sort(order.begin(), order.end());
  ASSERT_NE(order.back().second, "arm64.exe");
  const std::u16string lastStream = W(order.back().second);
  const std::string previous = ReadFile(archive);

  const struct {
    const char* what;
    TDrift drift;
  } cases[] = {
      {"the ARM64 item one byte longer", {u"arm64.exe", 1, false}},
      {"the ARM64 item one byte shorter", {u"arm64.exe", -1, false}},
      {"the ARM64 item placed after the others", {u"arm64.exe", 0, true}},
      {"the last stream recorded one byte longer than it ends", {lastStream, 1, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gDrift = c.drift;
    SetHeaderItemsFault(Drift);
    messages.clear();
    EXPECT_EQ(PackFolder(zip, source, archive), -1);
    SetHeaderItemsFault(nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].rfind("2 ", 0) == 0 || messages[0].rfind("3 ", 0) == 0) << messages[0];
    EXPECT_TRUE(ReadFile(archive) == previous);
    zip.ClearErrors();
  }
}

}  // namespace
