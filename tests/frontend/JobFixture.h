// A packing job on a fake window, with the component set as the tool sets it and a small
// patch tree to pack.
#pragma once

#include <gtest/gtest.h>

#include "FakeWindow.h"
#include "PackingJob.h"
#include "TestSupport.h"

class JobFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* e :
         {"OnListfile", "OnAddfile", "OnProgress", "OnPreProgress", "OnExtractOverwrite", "OnTestProgress"})
      display.Bind(zip, e, std::string("SevenZip1") + (e + 2));
    display.Interval = std::chrono::milliseconds(0);  // every report shows and pumps
    zip.VerifyBeforePublish = true;
    zip.LZMACompressType = TCompressType::LZMA;
    zip.LZMACompressStrength = TCompressStrength::MAXIMUM;
    zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs};
    source = dir / "patch";
    MakePatchTree(source);
  }

  TempDir dir;
  std::string source;
  TSevenZip zip{nullptr};
  TFakeWindow window;
  TProgressDisplay display{window};
  TPackingJob job{window, zip, display};
};

// The window's job as the operator clicks it, and what a window shows once no job runs.
class PackingJob : public JobFixture {
 protected:
  void ExpectIdle() {
    EXPECT_EQ(window.Caption, kPackCaption);
    EXPECT_EQ(window.Label, "");
    EXPECT_EQ(window.Position[0], 0);
    EXPECT_EQ(window.Position[1], 0);
    EXPECT_FALSE(job.Running());
    EXPECT_FALSE(window.ListingHeld) << "a view holding back the listing's drawing was told to draw it";
  }
};
