// This program carries, under the resource name, bytes that are no library or a library that
// lacks CreateObject or the string functions, or whose CreateObject makes nothing (one program
// for each).
#include <gtest/gtest.h>

#include "Exceptions.h"
#include "SevenZip.h"
#include "TestSupport.h"

namespace {

#ifndef _WIN32
int LoadedMemoryFiles() {
  std::string maps = ReadFile("/proc/self/maps");
  int count = 0;
  for (size_t at = 0; (at = maps.find("memfd:7zip_library", at)) != std::string::npos; ++at) ++count;
  return count;
}
#endif

TEST(BindingFailure, ImageThatCannotBeBoundFailsWithTheBindingMessageAndLeavesNothing) {
  int descriptors = OpenDescriptorCount();
  try {
    TSevenZip zip(nullptr);
    FAIL() << "construction succeeded";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Could not load CreateObject function from 7za.dll\r\nPerhaps 7za.dll not found");
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
#ifndef _WIN32
  // Windows lays the library out in the program's own memory: there is no memory file to look for.
  EXPECT_EQ(LoadedMemoryFiles(), 0);
#endif
}

TEST(BindingFailure, OwnerLosesNothingWhenItsComponentCannotBind) {
  TComponent owner(nullptr);
  EXPECT_THROW(TSevenZip zip(&owner), Exception);
}

}  // namespace
