// This program carries no resource named 7zip_library.
#include <gtest/gtest.h>

#include "Exceptions.h"
#include "SevenZip.h"

TEST(MissingResource, ConstructionNamesTheMissingResource) {
  try {
    TSevenZip zip(nullptr);
    FAIL() << "construction succeeded";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Resource 7zip_library not found");
  }
}
