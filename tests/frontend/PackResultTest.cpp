// The record the packing job returns: the figures of what it published, read back with 7zz, and
// the failure record of each stage, filled where the failure is known.
#include <gtest/gtest.h>

#include "JobFixture.h"
#include "Messages.h"
#include "PackJob.h"

namespace {

// Runs TPackJob directly, without the window, and checks its result record against what 7zz lists.
class PackResult : public JobFixture {
 protected:
  // Files and their bytes in an archive, as 7zz lists it (folders left out).
  static std::pair<int64_t, int64_t> ListedFiles(const std::string& archive) {
    // first counts the files and second sums their sizes.
    std::pair<int64_t, int64_t> files{0, 0};
    for (const auto& item : ListWith7zz(archive)) {
      // The attribute letters ("RD" for a read-only folder) come before the Unix mode, if any.
      const std::string attributes = item.count("Attributes") ? item.at("Attributes") : std::string();
      // Only the letters before the first space are searched for 'D'. With "RD ..." the entry is a
      // folder and is skipped; with "A ..." it is counted. With no space, npos makes substr take
      // the whole string.
      if (attributes.substr(0, attributes.find(' ')).find('D') != std::string::npos) continue;
      ++files.first;
      // A missing Size counts as zero bytes.
      files.second += std::stoll(item.count("Size") ? item.at("Size") : "0");
    }
    return files;
  }

  TPackResult Pack(const TPackRequest& request) {
    TPackJob packing(zip);
    TPackResult result;
    // Pack runs only when CompareWithRelease returns true; otherwise the result holds what the
    // comparison filled in.
    if (packing.CompareWithRelease(request, result)) packing.Pack(request, result);
    return result;
  }
};

TEST_F(PackResult, FiguresAreThoseOfThePublishedArchiveForOneFileAndForVolumes) {
  // A folder that cannot be written to is a folder all the same, not a file.
  ASSERT_TRUE(SetFileMode(source + "/emptydir", 0555));
  struct Case {
    int32_t volumeSize;
    std::string archive, firstVolume;
  };
  // A volume size of 0 gives one file; 150000 splits the archive into numbered volumes whose first
  // is ".001".
  for (const Case& c :
       {Case{0, dir / "one.z", dir / "one.z"}, Case{150000, dir / "set.z", dir / "set.z.001"}}) {
    SCOPED_TRACE(c.archive);
    TPackRequest request;
    request.Folder = source;
    request.Archive = c.archive;
    request.VolumeSize = c.volumeSize;
    const TPackResult result = Pack(request);
    ASSERT_FALSE(result.Failure.Failed()) << U8(result.Failure.Path);
    ASSERT_TRUE(result.Published());
    const auto listed = ListedFiles(c.firstVolume);
    EXPECT_EQ(result.Files, 7);
    EXPECT_EQ(result.Files, listed.first);
    EXPECT_EQ(result.Bytes, listed.second);
    int64_t archiveBytes = 0;
    // ArchiveBytes must equal the sum of the sizes of every volume the result names.
    for (const WideString& volume : result.Volumes) archiveBytes += FileSize(U8(volume));
    EXPECT_EQ(result.ArchiveBytes, archiveBytes);
    EXPECT_EQ(Slashes(U8(result.Volumes.front())), Slashes(c.firstVolume));
    EXPECT_EQ(result.Volumes.size() > 1, c.volumeSize != 0);
    // Volumes are left to the library's own test.
    EXPECT_EQ(result.TestedByLibrary > 0, c.volumeSize != 0);
    EXPECT_GT(result.Seconds, 0);
    // The verify time is part of the whole time, never more.
    EXPECT_LE(result.VerifySeconds, result.Seconds);
    EXPECT_FALSE(result.Diff);
    EXPECT_FALSE(result.Reused);
  }
  // Gives the folder its write permission back after both cases.
  SetFileMode(source + "/emptydir", 0755);
}

TEST_F(PackResult, APatchSinceAReleaseCountsOnlyWhatItPacked) {
  TPackRequest request;
  request.Folder = source;
  request.Archive = dir / "patch.z";
  request.Since = dir / "release";
  // The release starts as the same tree as the source, so only the two edits below differ.
  MakePatchTree(dir / "release");
  WriteFile(source + "/sub/config.ini", "[launcher]\nversion=3\n");
  WriteFile(source + "/new.txt", "new file\n");
  const TPackResult result = Pack(request);
  ASSERT_TRUE(result.Published()) << U8(result.Failure.Path);
  ASSERT_TRUE(result.Diff);
  EXPECT_EQ(result.Diff->Added.size(), 1u);
  EXPECT_EQ(result.Diff->Changed.size(), 1u);
  // Two files: one changed and one added.
  EXPECT_EQ(result.Files, 2);
  EXPECT_EQ(result.Files, ListedFiles(dir / "patch.z").first);
  // The bytes are those of the two packed files: 21 for the edited config.ini plus 9 for new.txt
  // makes 30.
  EXPECT_EQ(result.Bytes, int64_t(std::string("[launcher]\nversion=3\nnew file\n").size()));
}

// Each stage's failure names what failed where, as the component and the release library said it.
TEST_F(PackResult, AFailureRecordNamesTheStageThePathAndTheSystemsError) {
  // A plain file, so any path through it cannot be a folder.
  WriteFile(dir / "file", "not a folder");
  struct Case {
    const char* what;
    std::string folder, archive, since;
    TPackStage stage;
    int code;
    std::string path;  // the path the record names
  };
  const Case cases[] = {
      {"no such folder", dir / "missing", dir / "a.z", "", TPackStage::Gather, kErrNoFilesToAdd,
       dir / "missing"},
      {"no archive can be made there", source, dir / "no/such/folder/a.z", "", TPackStage::Pack,
       kErrCouldNotCreateFile, dir / "no/such/folder/a.z"},
      {"an unreadable release", source, dir / "a.z", dir / "no-release", TPackStage::SinceRelease, 0,
       dir / "no-release"},
      {"a file where the archive goes", source, dir / "file/a.z", "", TPackStage::Pack,
       kErrCouldNotCreateFile, dir / "file/a.z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's code before each job.
    zip.ClearErrors();
    TPackRequest request;
    request.Folder = c.folder;
    request.Archive = c.archive;
    request.Since = c.since;
    const TPackResult result = Pack(request);
    EXPECT_FALSE(result.Published());
    EXPECT_EQ(int(result.Failure.Stage), int(c.stage));
    EXPECT_EQ(result.Failure.Code, c.code);
    EXPECT_EQ(Slashes(U8(result.Failure.Path)), Slashes(c.path));
    // Only the SinceRelease stage fills Reason; its code is 0, while the component's stages carry
    // a code and leave Reason empty.
    EXPECT_EQ(result.Failure.Reason.empty(), c.stage != TPackStage::SinceRelease);
  }
  // None of the failed cases may leave a.z behind.
  EXPECT_FALSE(FileExists(dir / "a.z"));
}

TEST_F(PackResult, AnEntryThatCannotBePackedIsNamedWithItsStageAndTheFileStartedLast) {
  if (kWindows) GTEST_SKIP() << "Windows has no FIFOs";
  ASSERT_TRUE(MakeFifo(source + "/sub/pipe"));
  TPackRequest request;
  request.Folder = source;
  request.Archive = dir / "patch.z";
  const TPackResult result = Pack(request);
  // The FIFO is refused while files are gathered, before any archive is written.
  EXPECT_EQ(int(result.Failure.Stage), int(TPackStage::Gather));
  EXPECT_EQ(result.Failure.Code, kErrNotRegularFile);
  EXPECT_EQ(Slashes(U8(result.Failure.Path)), source + "/sub/pipe");
  // The record also names the archive, even though the failure came from a source entry.
  EXPECT_EQ(Slashes(U8(result.Failure.Archive)), dir / "patch.z");
}

TEST_F(PackResult, AJobStoppedBeforeItPacksIsCancelledAndWritesNothing) {
  TPackRequest request;
  request.Folder = source;
  request.Archive = dir / "patch.z";
  TPackJob packing(zip);
  TPackResult result;
  // Pack is called without CompareWithRelease, and the stop callback returns false at once, so the
  // job ends as cancelled.
  packing.Pack(request, result, [] { return false; });
  EXPECT_EQ(int(result.Failure.Stage), int(TPackStage::Cancelled));
  EXPECT_EQ(result.Failure.Code, kErrUserCanceled);
  EXPECT_FALSE(FileExists(dir / "patch.z"));
}

}  // namespace
