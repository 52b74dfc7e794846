// The published archive: a live patch is replaced only by a complete, verified archive, and
// nothing is silently left out of it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "Exceptions.h"
#include "PatchTreeFixture.h"
#include "SevenZip.h"
#include "TestSupport.h"

namespace {

// Fixture whose source, dir, zip and messages serve the tests that pack one tree once; tests that
// loop over output kinds build their own TempDir and TSevenZip instead.
class Publish : public VerifyingPackFixture {};

// The kinds of output: one file, volumes, self-extracting. Each: what to set, and the names it
// is published under for archive name "out/patch.z".
struct Output {
  const char* kind;
  // Zero packs one file; any other value is the volume size passed to SetVolumeSize.
  int32_t volumeSize;
  bool sfx;
  // Names expected in "out" after a publish; the first is the one read back and tested.
  std::vector<std::string> names;
};
// At 300000 bytes the volume row lists exactly two names, so a tree packed with it is expected to
// need more than one volume and no more than two.
const Output kOutputs[] = {
    {"one file", 0, false, {"patch.z"}},
    {"volumes", 300000, false, {"patch.z.001", "patch.z.002"}},
    {"self-extracting", 0, true, {"patch.exe"}},
};

// SetSFXCreate runs for every kind, so a TSevenZip reused across kOutputs is switched back off
// after the self-extracting row; only that row writes the 70000-byte module.
void SetOutput(TSevenZip& zip, const TempDir& dir, const Output& o) {
  if (o.sfx) {
    WriteFile(dir / "7z.sfx", MakeExecutable(70000));
    zip.SFXModule = W(dir / "7z.sfx");
  }
  zip.SetSFXCreate(o.sfx);
}

// Whether 7zz tests the archive published as o's first name good; a self-extracting one is
// tested without the module ahead of it.
bool SevenZipTestPasses(const TempDir& dir, const Output& o) {
  std::string archive = dir / ("out/" + o.names[0]);
  if (o.sfx) {
    // Drops the first 70000 bytes, the size of the module SetOutput writes; the two numbers must
    // agree or 7zz sees a shifted archive.
    WriteFile(dir / "tail.7z", ReadFile(archive).substr(70000));
    archive = dir / "tail.7z";
  }
  return RunCommand("7zz t " + ShellQuote(archive) + " >/dev/null 2>&1") == 0;
}

// Every setting is assigned on each call, and FileList is cleared first, so a second call on the
// same TSevenZip repacks with identical settings instead of adding a second pattern; returns Add's
// result, 0 on success.
int32_t PackAs(TSevenZip& zip, const std::string& folder, const std::string& archive, const Output& o) {
  zip.LZMACompressType = TCompressType::LZMA;
  zip.LZMACompressStrength = TCompressStrength::MAXIMUM;
  zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs};
  zip.SZFileName = W(archive);
  zip.SetVolumeSize(o.volumeSize);
  zip.AddRootDir = W(folder);
  zip.FileList.Clear();
  zip.FileList.Add(W(folder) + u"\\*.*");
  return zip.Add();
}

TEST_F(Publish, ARepackThatIsCancelledFailsOrRaisesLeavesThePreviousArchiveByteForByte) {
  // arrange installs the fault after the first good pack; raises says whether Add is expected to
  // throw rather than return non-zero.
  struct Fault {
    const char* what;
    std::function<void(TSevenZip&, const std::string& source)> arrange;
    bool raises;
  };
  const Fault faults[] = {
      {"cancelled",
       [](TSevenZip& z, const std::string&) {
         // Cancels at the first progress report; z is captured by reference and lives for the
         // whole iteration that uses it.
         z.OnProgress = [&z](TObject*, const WideString&, int64_t, int64_t) { z.Cancel(); };
       },
       false},
      {"source missing", [](TSevenZip&, const std::string& s) { RunCommand("rm -rf " + ShellQuote(s)); },
       false},
      {"file removed while packing",
       [](TSevenZip& z, const std::string& s) {
         // Deletes a file of the tree from the pre-progress handler, so the file goes missing
         // while the job is under way.
         z.OnPreProgress = [s](TObject*, int64_t) { ::unlink((s + "/sub/deeper/data.bin").c_str()); };
       },
       false},
      {"handler raises",
       [](TSevenZip& z, const std::string&) {
         // The only fault expected to escape Add as an exception.
         z.OnAddfile = [](TObject*, const WideString&, int64_t) { throw std::runtime_error("handler"); };
       },
       true},
      {"verification cancelled",
       [](TSevenZip& z, const std::string&) {
         // Cancels during the verification pass that VerifyBeforePublish turns on.
         z.OnTestProgress = [&z](TObject*, const WideString&, int64_t, int64_t) { z.Cancel(); };
       },
       false},
  };
  for (const Output& o : kOutputs) {
    for (const Fault& f : faults) {
      // A fresh folder and TSevenZip per pair keep one fault's handlers from reaching the next
      // case.
      TempDir d;
      std::string src = d / "patch";
      MakePatchTree(src);
      MakeDirs(d / "out");
      TSevenZip z{nullptr};
      z.VerifyBeforePublish = true;
      SetOutput(z, d, o);
      // This first pack must succeed: its output is the previous archive the faulty repack must
      // leave intact.
      ASSERT_EQ(PackAs(z, src, d / "out/patch.z", o), 0) << o.kind;
      std::map<std::string, std::string> before;
      // Snapshots every published name, so each volume of a set is compared afterwards.
      for (const std::string& n : o.names) before[n] = ReadFile(d / ("out/" + n));
      // A self-extracting file is never overwritten: its faults are met on a fresh name.
      if (o.sfx) ::unlink((d / "out/patch.exe").c_str()), before.clear();
      // Makes the repack's output differ, so matching bytes afterwards prove the old archive
      // survived rather than being rewritten identically.
      WriteFile(src + "/sub/extra.txt", "grown");  // the new release differs
      f.arrange(z, src);
      bool raised = false;
      int32_t result = 0;
      try {
        result = PackAs(z, src, d / "out/patch.z", o);
      } catch (const std::exception&) {
        raised = true;
      }
      // When the call throws, result keeps its initial 0, so only non-raising faults are checked
      // for a non-zero result.
      EXPECT_EQ(raised, f.raises) << o.kind << ", " << f.what;
      if (!f.raises) {
        EXPECT_NE(result, 0) << o.kind << ", " << f.what;
      }
      if (o.sfx) {
        EXPECT_FALSE(FileExists(d / "out/patch.exe")) << f.what;
      } else {
        for (const auto& [name, bytes] : before)
          EXPECT_TRUE(ReadFile(d / ("out/" + name)) == bytes) << o.kind << ", " << f.what << ": " << name;
      }
      // No temporary with ".partial-" in its name may outlive a failed job.
      EXPECT_EQ(FolderNames(d / "out").find(".partial-"), std::string::npos) << o.kind << ", " << f.what;
    }
  }
}

// The job runs in a forked copy of this process, killed by a signal: Windows has neither.
#ifndef _WIN32
TEST_F(Publish, AJobKilledWhileWritingLeavesThePreviousArchiveAndTheNextJobClearsItsTemporary) {
  // 12000000 random bytes barely compress, so the child is still writing when the temporary passes
  // 200000 bytes.
  WriteFile(source + "/big.bin", RandomBytes(12000000, 3));  // long enough to be caught writing
  for (const Output& o : kOutputs) {
    TempDir d;
    MakeDirs(d / "out");
    // The fixture's zip is reused across kinds; SetOutput resets its self-extracting switch each
    // time.
    SetOutput(zip, d, o);
    Output small = o;
    std::string previous;
    {
      TempDir tiny;
      WriteFile(tiny / "a.txt", "the previous patch");
      // On failure, the last message the fixture collected is shown.
      ASSERT_EQ(PackAs(zip, tiny.Path(), d / "out/patch.z", o), 0)
          << o.kind << (messages.empty() ? "" : messages.back());
      previous = ReadFile(d / ("out/" + o.names[0]));
    }
    // The self-extracting file is removed so the killed job writes under a fresh name.
    if (o.sfx) ::unlink((d / "out/patch.exe").c_str());
    // The child packs with its own TSevenZip and leaves through _exit, so the copied test state's
    // destructors and exit handlers never run in it.
    pid_t child = ::fork();
    if (child == 0) {
      TSevenZip z{nullptr};
      SetOutput(z, d, o);
      PackAs(z, source, d / "out/patch.z", o);
      ::_exit(0);
    }
    // Kill it once its temporary holds data.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string temp = d / ("out/.partial-" + o.names[0]);
    // Polls every 2 ms until the temporary exists and holds 200000 bytes, giving up after 60
    // seconds.
    while (std::chrono::steady_clock::now() < deadline && (!FileExists(temp) || FileSize(temp) < 200000))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only a death by signal proves the kill came before the job finished on its own.
    ASSERT_TRUE(WIFSIGNALED(status)) << o.kind << ": the job ended before it could be killed";
    if (o.sfx) {
      EXPECT_FALSE(FileExists(d / "out/patch.exe"));
    } else {
      EXPECT_TRUE(ReadFile(d / ("out/" + o.names[0])) == previous) << o.kind;
    }
    // A killed job gets no clean-up, so its temporary is expected to remain here.
    EXPECT_NE(FolderNames(d / "out").find(".partial-"), std::string::npos) << o.kind;
    ::unlink((source + "/big.bin").c_str());
    // With big.bin gone the next job is short, must succeed and must also remove the stale
    // temporary, as checked next.
    ASSERT_EQ(PackAs(zip, source, d / "out/patch.z", o), 0) << o.kind;
    EXPECT_EQ(FolderNames(d / "out").find(".partial-"), std::string::npos)
        << o.kind << ": " << FolderNames(d / "out");
    EXPECT_TRUE(SevenZipTestPasses(d, o)) << o.kind;
    // Restores big.bin for the next output kind.
    WriteFile(source + "/big.bin", RandomBytes(12000000, 3));
  }
}
#endif

// FIFOs, sockets and dangling links are POSIX entries: Windows (and wine) shows none of them.
#ifndef _WIN32
TEST_F(Publish, EntriesThatCannotBePackedFailNamingTheEntryWithoutBlocking) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    // Expected value of both zip.ErrCode and the leading number of the single message.
    int code;
  };
  const Case cases[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, 15},
      {"socket",
       [](const std::string& p) {
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         // snprintf cuts a path longer than sun_path, in which case bind fails the assertion.
         std::snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
         ::close(fd);
       },
       15},
      {"dangling", [](const std::string& p) { ASSERT_EQ(::symlink("/nonexistent/target", p.c_str()), 0); },
       14},
  };
  // The live patch each failing pack must leave unchanged.
  WriteFile(dir / "patch.z", "the live patch");
  for (const Case& c : cases) {
    std::string entry = source + "/sub/" + c.name;
    c.make(entry);
    messages.clear();
    EXPECT_EQ(PackFolder(zip, source, dir / "patch.z"), -1) << c.name;
    EXPECT_EQ(zip.ErrCode, c.code) << c.name;
    // Exactly one message: the code, a space and the entry's full path.
    EXPECT_EQ(messages, std::vector<std::string>{std::to_string(c.code) + " " + entry}) << c.name;
    EXPECT_EQ(ReadFile(dir / "patch.z"), "the live patch");
    ::unlink(entry.c_str());
  }
  // After each entry is removed, only the tree and the untouched patch.z are left; FolderNames
  // ends every name with a newline.
  EXPECT_EQ(FolderNames(dir.Path()), "patch\npatch.z\n");
}
#endif

// POSIX modes and users: a folder made unlistable by chmod means nothing on Windows.
#ifndef _WIN32
TEST_F(Publish, AnUnreadableFolderFailsTheJobOfAnOrdinaryUserNamingTheFolder) {
  // Root reads every folder: the job runs as nobody in a child process.
  ::chmod(dir.Path().c_str(), 0777);
  // Opens the tree and dir to everyone so the child, once nobody, can reach them; sub is then made
  // unlistable.
  RunCommand("chmod -R a+rwX " + ShellQuote(source));
  ::chmod((source + "/sub").c_str(), 0300);  // may be entered, not listed
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    // setgid comes before setuid because a process no longer root cannot change its group; exit
    // status 3 marks a failed drop.
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    TSevenZip z{nullptr};
    std::string said;
    // Keeps the last message's code and name, slashes normalised, to compare with the parent's
    // expected path.
    z.OnMessage = [&](TObject*, int code, const std::string&, const WideString& name) {
      said = std::to_string(code) + " " + Slashes(U8(name));
    };
    int32_t result = PackFolder(z, source, dir / "patch.z");
    // The report has the form "code name|result|LastError".
    said += "|" + std::to_string(result) + "|" + std::to_string(z.LastError);
    ssize_t n = ::write(pipeFds[1], said.data(), said.size());
    ::_exit(n > 0 ? 0 : 4);
  }
  ::close(pipeFds[1]);
  std::string said;
  char buffer[512];
  // Reads until end of file, which arrives only because the parent closed its own write end above
  // and the child exits.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod((source + "/sub").c_str(), 0755);
  // A status other than 0 means the child never ran the job as an ordinary user.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not drop to nobody";
  // Expects code 12 naming sub, Add's -1 and EACCES as the last error.
  EXPECT_EQ(said, "12 " + source + "/sub|-1|" + std::to_string(EACCES));
  EXPECT_FALSE(FileExists(dir / "patch.z"));
}
#endif

TEST_F(Publish, AnArchiveInsideItsOwnSourceFolderNeverPacksItself) {
  std::string archive = source + "/patch.z";
  for (int round = 0; round < 2; ++round) {
    // The second round finds the first round's archive inside the folder it packs.
    ASSERT_EQ(PackFolder(zip, source, archive), 0) << messages.front();
    std::vector<std::string> paths;
    for (auto& item : ListWith7zz(archive)) paths.push_back(item["Path"]);
    // Eleven entries, the tree alone, on both rounds.
    EXPECT_EQ(paths.size(), 11u) << round;
    for (const std::string& p : paths) EXPECT_EQ(p.find("patch.z"), std::string::npos) << p;
  }
  EXPECT_EQ(RunCommand("7zz t " + ShellQuote(archive) + " >/dev/null 2>&1"), 0);
}

// A signature or digests left by an earlier publish of the same name would stand beside the new
// archive as if they belonged to it: a publish that does not make them again removes them.
TEST_F(Publish, CompanionsAnEarlierPublishLeftAndThisOneDoesNotMakeGoWithIt) {
  for (const Output& o : kOutputs) {
    TempDir d;
    const std::string src = d / "patch";
    MakePatchTree(src);
    // 200000 random bytes make the volume set reach its second volume.
    WriteFile(src + "/big.bin", RandomBytes(200000, 3));  // two volumes of the set
    MakeDirs(d / "out");
    TSevenZip z{nullptr};
    z.VerifyBeforePublish = true;
    SetOutput(z, d, o);
    z.CompanionSuffix = u".sig";
    // Returning true with bytes filled makes the job write a companion with CompanionSuffix beside
    // each published file.
    z.OnCompanion = [](TObject*, const WideString&, const WideString&, std::string& bytes) {
      bytes = "signature";
      return true;
    };
    ASSERT_EQ(PackAs(z, src, d / "out/patch.z", o), 0) << o.kind;
    std::set<std::string> published, withSignatures;
    // Only the one-file kind publishes a digests file.
    const bool digests = o.volumeSize == 0 && !o.sfx;
    for (std::string n : o.names) {
      // Pass 0 adds the name itself, pass 1 the digests file; e.g. one file gives patch.z,
      // patch.z.digests and a .sig for each, volumes give patch.z.001, patch.z.002 and their .sig
      // files.
      for (int pass = 0; pass < (digests ? 2 : 1); ++pass, n = "patch.z.digests") {
        published.insert(n);
        withSignatures.insert({n, n + ".sig"});
      }
    }
    // Renders a sorted set in FolderNames' format, one name per line.
    auto lines = [](const std::set<std::string>& names) {
      std::string text;
      for (const std::string& n : names) text += n + "\n";
      return text;
    };
    ASSERT_EQ(FolderNames(d / "out"), lines(withSignatures)) << o.kind;

    z.OnCompanion = nullptr;  // the suffix stays named: the next publish is not signed
    if (o.sfx) ::unlink((d / "out/patch.exe").c_str());  // never overwritten
    WriteFile(src + "/sub/extra.txt", "the next release");
    ASSERT_EQ(PackAs(z, src, d / "out/patch.z", o), 0) << o.kind;
    // The second publish writes no signatures, so the ones from the first must be gone.
    EXPECT_EQ(FolderNames(d / "out"), lines(published)) << o.kind;
    EXPECT_TRUE(SevenZipTestPasses(d, o)) << o.kind;
    if (!digests) continue;
    // An archive that records no digests removes those of the one it replaces.
    z.LZMACompressType = TCompressType::PPMD;
    z.VerifyBeforePublish = false;
    // Add repeats PackAs's settings, now with PPMD and no verification, and must remove the
    // previous digests file.
    ASSERT_EQ(z.Add(), 0) << o.kind;
    EXPECT_EQ(FolderNames(d / "out"), "patch.z\n") << o.kind;
  }
}

TEST_F(Publish, AFileThatGrowsWhileItIsPackedFailsTheJobAndKeepsThePreviousArchive) {
  std::string archive = dir / "patch.z";
  ASSERT_EQ(PackFolder(zip, source, archive), 0);
  const std::string previous = ReadFile(archive);
  const std::string victim = source + "/sub/deeper/data.bin";
  bool appended = false;
  // Appends to the victim once, when its own add-file report arrives.
  zip.OnAddfile = [&](TObject*, const WideString& name, int64_t) {
    if (appended || Slashes(U8(name)) != victim) return;
    appended = true;
    RunCommand("printf more >> " + ShellQuote(victim));
  };
  messages.clear();
  EXPECT_EQ(PackFolder(zip, source, archive), -1);
  EXPECT_TRUE(appended);
  // The growth is reported once, as code 16 naming the grown file.
  EXPECT_EQ(messages, std::vector<std::string>{"16 " + victim});
  EXPECT_TRUE(ReadFile(archive) == previous);
}

TEST_F(Publish, TestPassesOnGoodArchivesAndNamesTheItemWithAFlippedByte) {
  // 7zz's archive of the same tree, and the component's own, both pass.
  std::string theirs = dir / "theirs.7z";
  // 7zz's own non-solid LZMA archive of the same tree.
  ASSERT_EQ(RunCommand("cd " + ShellQuote(source) + " && 7zz a -t7z -m0=LZMA -mx=7 -ms=off " +
                       ShellQuote(theirs) + " . >/dev/null"),
            0);
  std::string ours = dir / "ours.z";
  ASSERT_EQ(PackFolder(zip, source, ours), 0);
  // Different starting values make the later equality fail if no progress report ever arrives.
  int64_t done = -1, total = -2;
  zip.OnTestProgress = [&](TObject*, const WideString&, int64_t d, int64_t t) { done = d, total = t; };
  for (const std::string& archive : {theirs, ours}) {
    zip.SZFileName = W(archive);
    // Test returns the item count, 11 for this tree.
    EXPECT_EQ(zip.Test(), 11) << archive;
    EXPECT_EQ(done, total);
    // The progress total is the sum of the files' unpacked sizes: the three binaries plus the
    // three text files.
    EXPECT_EQ(total, 200000 + 240000 + 100000 + int64_t(ReadFile(source + "/readme.txt").size()) +
                         int64_t(ReadFile(source + "/sub/config.ini").size()) +
                         int64_t(ReadFile(source + "/中文目录/补丁说明.txt").size()));
  }

  // One item with data, so the byte flipped inside the packed data belongs to it.
  TempDir one;
  WriteFile(one / "only.bin", RandomBytes(50000, 9));
  std::string damaged = dir / "damaged.z";
  ASSERT_EQ(PackFolder(zip, one.Path(), damaged), 0);
  std::string bytes = ReadFile(damaged);
  // Flips one bit 20000 bytes past the 32-byte start header, inside only.bin's packed data.
  bytes[32 + 20000] = char(bytes[32 + 20000] ^ 0x40);
  WriteFile(damaged, bytes);
  zip.SZFileName = W(damaged);
  messages.clear();
  EXPECT_EQ(zip.Test(), -1);
  ASSERT_EQ(messages.size(), 1u);
  // Either code 2 or code 3 is accepted for the damaged item.
  EXPECT_TRUE(messages[0] == "2 only.bin" || messages[0] == "3 only.bin") << messages[0];

  // Not an archive at all.
  zip.SZFileName = W(source + "/readme.txt");
  messages.clear();
  EXPECT_EQ(zip.Test(), -1);
  // A plain text file fails with code 1 naming it.
  EXPECT_EQ(messages, std::vector<std::string>{"1 " + source + "/readme.txt"});
}

TEST_F(Publish, TestCanBeCancelled) {
  // Two 20000000-byte files keep the test running long enough to report progress.
  WriteFile(source + "/big.bin", RandomBytes(20000000, 4));
  WriteFile(source + "/big2.bin", RandomBytes(20000000, 5));
  ASSERT_EQ(PackFolder(zip, source, dir / "patch.z"), 0);
  zip.SZFileName = W(dir / "patch.z");
  int reports = 0;
  zip.OnTestProgress = [&](TObject*, const WideString&, int64_t, int64_t) {
    // Cancels at the first report only.
    if (++reports == 1) zip.Cancel();
  };
  messages.clear();
  EXPECT_EQ(zip.Test(), -1);
  EXPECT_EQ(messages, std::vector<std::string>{"6 " + dir / "patch.z"});
  // The request is cleared once Test returns, so it does not carry into the next call.
  EXPECT_FALSE(zip.CancelRequested);
}

}  // namespace
