// The readers the library reads an archive and its packed files through: a packed file from its
// start, a file that cannot be opened, a volume set's last volume, and the volume dialog.
#include <gtest/gtest.h>

#include "PackedFileReader.h"
#include "SevenZip.h"
#include "SevenZipContext.h"
#include "StreamReader.h"
#include "TestSupport.h"

namespace {

// Gives each reader test its own temporary folder, so short names like "ten" or "f" cannot meet
// files from another test.
class Reader : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(Reader, APackedFileIsReadFromItsStart) {
  WriteFile(dir / "ten", "0123456789");
  ComPtr<TPackedFileReader> reader(TPackedFileReader::Create(nullptr, W(dir / "ten")));
  char buffer[100];
  uint32_t got = 0;
  // The first read takes all 10 bytes into the 100-byte buffer; the second still returns S_OK but
  // with a count of zero, so the end of the file shows in the count rather than in the result
  // code.
  EXPECT_EQ(reader->Read(buffer, 100, &got), S_OK);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(reader->Read(buffer, 100, &got), S_OK);
  EXPECT_EQ(got, 0u);
  uint64_t size = 0;
  EXPECT_EQ(reader->GetSize(&size), S_OK);
  EXPECT_EQ(size, 10u);

  WriteFile(dir / "empty", "");
  ComPtr<TPackedFileReader> empty(TPackedFileReader::Create(nullptr, W(dir / "empty")));
  // An empty packed file answers the size query with S_FALSE instead of S_OK.
  EXPECT_EQ(empty->GetSize(&size), S_FALSE);
}

TEST_F(Reader, FileThatCannotBeOpenedFailsItsReadsAndReportsTheError) {
  TSevenZip zip(nullptr);
  TSevenZipContext context(zip);
  {
    // A reader is still made for a file that does not exist; the failure only shows when it is
    // read.
    ComPtr<TPackedFileReader> reader(TPackedFileReader::Create(&context, W(dir / "gone")));
    char buffer[10];
    uint32_t got = 7;
    // Each read then returns S_FALSE and clears the count, here from 7 to 0.
    EXPECT_EQ(reader->Read(buffer, 10, &got), S_FALSE);
    EXPECT_EQ(got, 0u);
  }
  // Checked after the reader's scope has closed: the OS error for the missing file reaches the
  // component through the context.
  EXPECT_EQ(zip.LastError, 2u);
}

TEST_F(Reader, APackedFileStartsAtZeroAfterASelfExtractingListing) {
  TSevenZip zip(nullptr);
  zip.SFXFound = true;
  zip.SFXOffset = 5;
  TSevenZipContext context(zip);
  WriteFile(dir / "f", "abcdefgh");
  ComPtr<TPackedFileReader> reader(TPackedFileReader::Create(&context, W(dir / "f")));
  char c = 0;
  // The packed-file reader ignores SFXOffset and reads 'a' from byte 0, while the archive reader
  // on the same context below starts at offset 5.
  reader->Read(&c, 1, nullptr);
  EXPECT_EQ(c, 'a');
  ComPtr<TMyStreamReader> archive(TMyStreamReader::Create(&context, W(dir / "f")));
  uint64_t position = 0;
  // Origin 1 with distance 0 moves nothing and only reports the current position.
  archive->Seek(0, 1, &position);
  EXPECT_EQ(position, 5u);
}

TEST(ReaderVolumes, LastVolumeNameIsFoundByCountingUp) {
  TempDir dir;
  for (const char* n : {"b.z.001", "b.z.002", "b.z.003", "b.z.005"}) WriteFile(dir / n, "x");
  // Counting up from 001 stops at the first absent number, so 003 is last and 005 is never
  // reached; starting at the absent 004 gives 005, and a name with no number gives an empty
  // string.
  EXPECT_EQ(U8(TMyStreamReader::FindLastVolumeName(W(dir / "b.z.001"))), dir / "b.z.003");
  EXPECT_EQ(U8(TMyStreamReader::FindLastVolumeName(W(dir / "b.z.004"))), dir / "b.z.005");
  EXPECT_EQ(TMyStreamReader::FindLastVolumeName(W(dir / "b.z")), u"");
}

TEST(ReaderVolumes, WithoutAHandlerTheVolumeDialogCountsAsCancelled) {
  WideString name = u"/x/backup.z.002";
  TSevenZip zip(nullptr);
  TSevenZipContext context(zip);
  ComPtr<TMyStreamReader> reader(TMyStreamReader::Create(&context, name));
  // With no handler set, the dialog returns false and leaves the name as it was.
  EXPECT_FALSE(reader->SelectVolumeDialog(u"Select volume", name));
  EXPECT_EQ(name, u"/x/backup.z.002");
}

}  // namespace
