// Start-up of the real program, and of the same program carrying bytes that are no library.
#include <gtest/gtest.h>

#include "TestSupport.h"

TEST(Startup, ImageThatIsNoLibraryShowsTheBindingMessageAndEndsWithFailure) {
  std::string output;
  int status = RunCommand("QT_QPA_PLATFORM=offscreen " BAD_LIBRARY_PROGRAM " 2>&1", &output);
  EXPECT_NE(status, 0);
  EXPECT_NE(output.find("Could not load CreateObject function from 7za.dll\r\nPerhaps 7za.dll not found"),
            std::string::npos)
      << output;
}

TEST(Startup, ProgramStartsWithTheSystemLibraryFileHidden) {
  // In a mount namespace of its own the library file is covered with an empty device; the
  // program must still bind and run until it is stopped (timeout's status 124).
  const std::string hide = "mount --bind /dev/null /usr/lib/p7zip/7z.so";
  if (RunCommand("unshare -m sh -c '" + hide + "' 2>/dev/null") != 0)
    GTEST_SKIP() << "no mount namespaces here";
  std::string output;
  int status = RunCommand(
      "unshare -m sh -c '" + hide + " && QT_QPA_PLATFORM=offscreen timeout 2 " PROGRAM "' 2>&1", &output);
  EXPECT_EQ(status, 124) << output;
}
