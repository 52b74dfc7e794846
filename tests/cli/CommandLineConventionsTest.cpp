// The command line as a shell tool: exit statuses, usage errors, help, standard input and output
// as "-", failed writes and the texts of its messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PatchTreeFixture.h"
#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using CommandLine = PatchTreeFixture;

TEST_F(CommandLine, FailuresAndUsageErrorsHaveTheirExitStatus) {
  struct Case {
    std::string arguments;
    int status;
    std::string error;  // the start of standard error
  };
  const Case cases[] = {
      {"pack " + ShellQuote(dir / "missing") + " " + ShellQuote(dir / "p.z"), 1,
       "patchpacker: cannot read the folder " + dir / "missing" + ": No such file or directory"},
      {"list " + ShellQuote(dir / "none.z"), 1, "patchpacker: no such file: " + dir / "none.z"},
      {"frobnicate x", 2, "patchpacker: unknown command frobnicate"},
      {"pack " + ShellQuote(source), 2, "patchpacker: pack: missing argument"},
      {"test", 2, "patchpacker: test: missing argument"},
      {"--bogus", 2, "patchpacker: Unknown option 'bogus'."},
      {"list --volume-size 5 x.z", 2, "patchpacker: --volume-size goes with pack"},
      {"pack --volume-size 0 a b", 2, "patchpacker: --volume-size takes a size from 32 to "},
      {"pack --volume-size 31 a b", 2, "patchpacker: --volume-size takes a size from 32 to "},
  };
  for (const Case& c : cases) {
    ProgramRun r = Program(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments;
    EXPECT_EQ(r.err.substr(0, c.error.size()), Shown(c.error)) << c.arguments;
    EXPECT_EQ(r.out, "") << c.arguments;
  }
  EXPECT_EQ(FolderNames(dir.Path()), "patch\n");

  ProgramRun help = Program("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* command :
       {"pack <folder> <archive>", "list <archive>", "test <archive>", "--volume-size", "--json"})
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  ProgramRun version = Program("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "patchpacker " PROJECT_VERSION "\n");
}

// Standard input and output as "-", failed writes, messages that name what happened, volume
// sizes with suffixes, and JSON that does not change with the zone.
TEST_F(CommandLine, ConventionsOfAShellTool) {
  const std::string archive = dir / "patch.z", vol = dir / "vol.z", q = ShellQuote(source);
  ASSERT_EQ(Program("pack -q " + q + " " + ShellQuote(archive)).status, 0);
  ASSERT_EQ(Program("pack -q --volume-size 100k " + q + " " + ShellQuote(vol)).status, 0);
  WriteFile(dir / "junk.z", "this is no archive");
  WriteFile(vol, "a stale file under the set's plain name");
  struct Case {
    std::string shell;  // run with sh -c; PROG is the program
    int status;
    std::string out, err;  // a part of each
  };
  const std::string p =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + std::string(ProgramUnderTest());
  std::vector<Case> cases = {
      {p + " list - < " + ShellQuote(archive), 0, Shown("sub/deeper/data.bin\t"), ""},
      {p + " test - < " + ShellQuote(archive), 0, "standard input: 11 items OK (7 files, 4 folders)\n", ""},
      {p + " pack " + q + " - | " + p + " list -", 0, "readme.txt\t", ""},
      {p + " manifest " + q + " -o - ", 0, "\"format\": \"patchpacker-manifest\"", ""},
      {p + " list " + ShellQuote(archive) + " > /dev/full", 1, "",
       "cannot write to standard output: No space"},
      {p + " list --json " + ShellQuote(archive) + " > /dev/full", 1, "", "cannot write to standard output"},
      {p + " manifest " + q + " > /dev/full", 1, "", "cannot write to standard output"},
      {p + " diff " + q + " " + q + " --json > /dev/full", 1, "", "cannot write to standard output"},
      {p + " pack " + q + " " + ShellQuote(dir / "f.z") + " > /dev/full", 1, "",
       "cannot write to standard output"},
      {p + " list " + ShellQuote(dir / "junk.z"), 1, "",
       "not a 7z archive, or damaged or truncated: " + dir / "junk.z"},
      {p + " list " + ShellQuote(dir / "set.z"), 1, "", "no such file: " + dir / "set.z"},
      {"mv " + ShellQuote(vol) + " " + ShellQuote(dir / "stale") + "; " + p + " list " + ShellQuote(vol), 1,
       "", vol + ".001 exists"},
      {p + " pack --volume-size 64k " + q + " " + ShellQuote(vol), 0, "packed 7 files, 597424 bytes", ""},
      // Volumes are verified by the library's own test, and the summary says so.
      {p + " pack --volume-size 64k " + q + " " + ShellQuote(vol), 0, "; 7 items by 7-Zip's own test only)",
       ""},
      {p + " pack --volume-size 1G " + q + " " + ShellQuote(dir / "g.z"), 0, "packed 7 files, 597424 bytes",
       ""},
      {p + " pack --volume-size 2G " + q + " x.z", 2, "", "--volume-size takes a size"},
      {p + " pack " + ShellQuote(dir / "junk.z") + " x.z", 1, "", "not a folder: " + dir / "junk.z"},
      // No command opens the window; without a display (wine's server has none here) that is a usage error.
      {p, 2, "", "no display found"},
      {"TZ=America/New_York " + p + " list --json " + ShellQuote(archive) + " | grep -c 'Z\"}'", 0, "7", ""},
      // Help for one command, either way it is asked for, with an example.
      {p + " help pack", 0, "Examples:\n  patchpacker pack ", ""},
      {p + " pack --help", 0, "Usage: patchpacker pack <folder>", ""},
      {p + " help nosuch", 2, "", "no help for unknown command nosuch"},
      {p + " nosuch", 2, "", "unknown command nosuch"},
      // The verdicts as JSON, also of a failure.
      {p + " test --json " + ShellQuote(archive), 0,
       "\"ok\": true, \"items\": 11, \"files\": 7, \"folders\": 4, \"error\": null", ""},
      {p + " test --json " + ShellQuote(dir / "junk.z"), 1,
       "\"ok\": false, \"items\": null, \"files\": null, \"folders\": null, \"error\": \"not a 7z archive",
       "not a 7z archive"},
      {p + " pack --json " + q + " " + ShellQuote(dir / "j.z"), 0, "\"files\": 7, \"bytes\": 597424", ""},
      {p + " pack --json --volume-size 256k " + q + " " + ShellQuote(dir / "jv.z"), 0,
       "\"volumes\": [\"" + ShownInJson(dir / "jv.z.001") + "\", \"" + ShownInJson(dir / "jv.z.002") + "\"]",
       ""},
  };
  // A folder alone is what a desktop passes for a folder dropped on the icon: the window's (the
  // Windows program's window needs no display).
  if (!ProgramUnderWine()) cases.push_back({p + " " + q, 2, "", "no display found"});
  for (const Case& c : cases) {
    std::string out;
    TempDir capture;
    const int status =
        RunCommand("sh -c " + ShellQuote(c.shell) + " > " + capture / "out" + " 2> " + capture / "err");
    out = ReadFile(capture / "out");
    const std::string err = ReadFile(capture / "err");
    EXPECT_EQ(status, c.status) << c.shell << "\n" << err;
    EXPECT_NE(out.find(c.out), std::string::npos) << c.shell << "\n" << out;
    EXPECT_NE(err.find(Shown(c.err)), std::string::npos) << c.shell << "\n" << err;
  }
  // The listing of a name with a newline and a tab keeps one line per item, escaped as tar does (a
  // Windows name holds no newline nor tab).
  if (!ProgramUnderWine()) {
    WriteFile(source + "/two\nlines\tname", "x");
    ASSERT_EQ(Program("pack -q " + q + " " + ShellQuote(dir / "odd.z")).status, 0);
    EXPECT_NE(Program("list " + ShellQuote(dir / "odd.z")).out.find("two\\nlines\\tname\t"),
              std::string::npos);
  }
}

}  // namespace
