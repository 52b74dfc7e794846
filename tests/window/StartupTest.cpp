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

TEST(Startup, ProgramWorksWithTheSystemLibraryFileHidden) {
  // In a mount namespace of its own the library file is covered with an empty device; the
  // program must still bind its own copy and test an archive, ending by itself with success.
  const std::string hide = "mount --bind /dev/null /usr/lib/p7zip/7z.so";
  if (RunCommand("unshare -m sh -c '" + hide + "' 2>/dev/null") != 0)
    GTEST_SKIP() << "no mount namespaces here (needs root)";
  TempDir dir;
  WriteFile(dir / "a.txt", "inside");
  ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.Path()) + " && 7zz a -t7z t.7z a.txt >/dev/null"), 0);
  std::string output;
  int status =
      RunCommand("unshare -m sh -c '" + hide + " && test ! -s /usr/lib/p7zip/7z.so && " PROGRAM " test " +
                     dir / "t.7z" + "' 2>&1",
                 &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, dir / "t.7z" + ": 1 items OK (1 file, 0 folders)\n");
}
