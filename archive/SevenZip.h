// TSevenZip: the archive component. It packs files into 7z archives (Add) and lists archives
// (List) by driving the 7z handler of the 7-Zip library, which it carries as a resource of the
// program and loads from memory. It reports through events, ErrCode and LastError.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveTypes.h"
#include "Component.h"
#include "EnumSet.h"
#include "WideStringList.h"

enum class AddOptsEnum : uint8_t {
  AddRecurseDirs,
  AddSolid,
  AddStoreOnlyFilename,
  AddIncludeDriveLetter,
  AddEncryptFilename
};
using AddOpts = EnumSet<AddOptsEnum>;
enum class ExtractOptsEnum : uint8_t { ExtractNoPath, ExtractOverwrite };
using ExtractOpts = EnumSet<ExtractOptsEnum>;
enum class TCompressType : uint8_t { LZMA, PPMD };
enum class TCompressStrength : uint8_t { SAVE, FAST, NORMAL, MAXIMUM, ULTRA };
using TLZMAStrength = uint8_t;  // 0..27, 0 = not given
using TPPMDMem = uint8_t;       // 1..31, 0 = not given
using TPPMDSize = uint8_t;      // 2..32, 0 = not given

using T7zListfileEvent = std::function<void(TObject* Sender, const WideString& Filename, int64_t Fileindex,
                                            int64_t FileSizeU, int64_t FileSizeP, int64_t Fileattr,
                                            int64_t Filecrc, const WideString& Filemethod, double FileTime)>;
using T7zAddFileEvent = std::function<void(TObject* Sender, const WideString& Filename, int64_t Filesize)>;
using T7zExtractfileEvent = T7zAddFileEvent;
using T7zProgressEvent =
    std::function<void(TObject* Sender, const WideString& Filename, int64_t FilePosArc, int64_t FilePosFile)>;
using T7zPreProgressEvent = std::function<void(TObject* Sender, int64_t MaxProgress)>;
using T7zMessageEvent =
    std::function<void(TObject* Sender, int ErrCode, const std::string& Message, const WideString& Filename)>;
using T7zSetNewNameEvent = std::function<void(TObject* Sender, uint32_t FileIndex, WideString& OldFileName)>;
using T7zExtractOverwrite =
    std::function<void(TObject* Sender, const WideString& FileName, bool& DoOverwrite)>;
using TOpenVolume = std::function<void(WideString& arcFileName, bool Removable, bool& Cancel)>;
// Asks the operator for a volume file of a set being read: the dialog's title, the filter's
// description and pattern, the folder it opens in; true with the picked path in Picked. Without a
// handler a request counts as cancelled.
using T7zSelectVolumeEvent =
    std::function<bool(const WideString& Title, const WideString& FilterDescription,
                       const WideString& FilterPattern, const WideString& InitialDir, WideString& Picked)>;
// Progress of a test: the item being decoded, the bytes decoded of all items and their total.
using T7zTestProgressEvent =
    std::function<void(TObject* Sender, const WideString& Filename, int64_t Done, int64_t Total)>;

using T7zCompanionEvent = std::function<bool(TObject* Sender, const WideString& UnpublishedVolume,
                                             const WideString& PublishedVolume, std::string& Bytes)>;
// Whether a file's bytes, read by the component, may be trusted.
using T7zTrustEvent =
    std::function<bool(TObject* Sender, const WideString& FileName, const std::string& Bytes)>;

class TMyArchiveUpdateCallback;
class TFileGatherer;
class TMyStreamWriter;
class TOverlappedVerifier;
struct TArchiveItem;  // an item as a test of the archive saw it (TestShares.h)
struct TReuseState;   // a previous archive whose items Add reuses (ReuseProof.h)
struct TItemDigests;  // the digests recorded beside an archive (ItemDigests.h)
class TPreviousArchive;
class TPublishLock;  // the lock of an archive's name (PublishLock.h)
class TLibraryStrings;
template <class T>
class ComPtr;
struct IOutArchive;
struct TBoundLibrary;  // the library and its handlers (BoundLibrary.h)

// What the last Add took over from ReuseArchive and what it compressed anew: files with data
// (an empty file is neither) and their bytes.
struct TReuseFigures {
  int64_t ReusedFiles = 0, ReusedBytes = 0;
  int64_t CompressedFiles = 0, CompressedBytes = 0;
  int64_t ProvenByDigests = 0;  // reused files proven by the previous archive's digests, not by decoding
  // Compressed files whose previous item (same path and size) is not one this tool writes (another
  // filter, other LZMA settings, a larger dictionary): never copied.
  int64_t NotReusableFiles = 0;
};

class TSevenZip : public TComponent {
 public:
  // Binds the library from the program's resource "7zip_library"; throws Exception when it
  // cannot, after releasing whatever it had acquired.
  explicit TSevenZip(TComponent* owner);
  ~TSevenZip() override;

  // Packs the items named by FileList into SZFileName. The library's status of the update,
  // or -1 when nothing was gathered, an entry could not be packed faithfully, the check of
  // VerifyBeforePublish failed or the archive could not be published. Throws EAbort when an
  // output file cannot be made. The archive is written under unpublished names and moved
  // over SZFileName (and its volume names) only once it is complete and flushed: a failed or
  // cancelled Add leaves whatever stood under those names as it was.
  [[nodiscard]] int32_t Add();
  // Tests every item of SZFileName: each is decoded (on several threads, nothing is written)
  // and must check out with a good CRC. The item count, or -1 with ErrCode set and the first
  // failing item named through OnMessage. Reports through OnTestProgress.
  [[nodiscard]] int32_t Test();
  // Lists SZFileName through OnListfile; the item count, or -1.
  [[nodiscard]] int32_t List();
  // Tests a file for a 7z archive behind a self-extracting module; sets SFXFound, SFXOffset.
  bool IsSFXArchive(const WideString& fileName);

  void Cancel() { FCancelRequested = true; }
  void ResetCancel() { FCancelRequested = false; }
  // The cancel flag itself, for a signal handler: storing true into it is Cancel, and safe there.
  std::atomic<bool>* CancelFlag() { return &FCancelRequested; }
  // Forgets the last failure: ErrCode, LastError and LastErrorFile (the component itself never
  // clears them, so a caller does before a job whose failure it reports alone).
  void ClearErrors() {
    FErrCode = 0;
    FLastError = 0;
    FLastErrorFile.clear();
    FBusyHolder = 0;
  }
  void ClearVolumeNames();
  void StoreLastError(uint32_t code) { FLastError = code; }
  // The same for an error of reading or writing a named file, which LastErrorFile then names.
  void StoreLastError(uint32_t code, const WideString& fileName) {
    FLastError = code;
    FLastErrorFile = fileName;
  }
  // A file being packed read more or fewer bytes than its size said (a /proc or /sys file): the
  // Add that reads it fails naming it, whatever else the library reports.
  void StoreReadOtherThanSize(const WideString& fileName) {
    if (FReadOtherThanSize.empty()) FReadOtherThanSize = fileName;
  }
  void SetSFXCreate(bool value);
  void SetVolumeSize(int32_t value);

  // Sets ErrCode and fires OnMessage with the table's text.
  void ReportError(int code, const WideString& fileName);

  const TLibraryStrings& LibraryStrings() const;

  // A path as the system gives it (its bytes, as on a command line) in the component's form, and
  // back: a "\" or ":" in a name stays part of the name.
  static WideString PathFromSystem(const std::string& bytes);
  static std::string PathToSystem(const WideString& path);
  // The system's text for an OS error code (LastError).
  static std::string SystemErrorText(uint32_t code);
  // Whether an item with these attributes (OnListfile's Fileattr) is a folder: they carry
  // FILE_ATTRIBUTE_DIRECTORY, whatever else they carry (read-only, hidden, or the Unix mode that an
  // archive made on Linux holds in the high word).
  static bool IsFolderAttributes(int64_t attributes);

  // Read-only views of the last failure; the component sets them, ClearErrors clears them.
  const int32_t& ErrCode = FErrCode;
  const uint32_t& LastError = FLastError;            // last OS error (errno) recorded by Add or a stream
  const WideString& LastErrorFile = FLastErrorFile;  // the file LastError concerns; empty when none
  // With ErrCode kErrArchiveBusy: the id of the process (another packer) that holds the archive's
  // name; 0 when the system cannot tell.
  const uint32_t& BusyHolder = FBusyHolder;
  WideString ExtrBaseDir;
  WideString SZFileName;
  WideString AddRootDir;
  TWideStringList_ FileList;
  T7zProgressEvent OnProgress;
  T7zTestProgressEvent OnTestProgress;
  // Add tests the new archive before publishing it, checks that its items are exactly the
  // files gathered, and that no file changed while it was read.
  bool VerifyBeforePublish = false;
  T7zPreProgressEvent OnPreProgress;
  T7zMessageEvent OnMessage;
  T7zListfileEvent OnListfile;
  // While OnListfile runs: the item's last-write time as the header holds it (UTC). OnListfile's
  // own time is local, which the hour repeated when daylight saving time ends makes ambiguous.
  const FILETIME& ListedTime = FListedTime;
  T7zExtractfileEvent OnExtractfile;
  T7zAddFileEvent OnAddfile;
  T7zSetNewNameEvent OnSetAddName;
  T7zSetNewNameEvent OnSetExtractName;
  T7zExtractOverwrite OnExtractOverwrite;
  // Files and folders named exactly (full paths), gathered after FileList: no pattern, and one
  // that is missing or cannot be packed faithfully fails the Add.
  TWideStringList_ ExactFileList;
  // Links whose target lies outside the folder being packed are packed as their targets' content
  // instead of failing the Add.
  bool FollowOutsideLinks = false;
  // Companion files published with the archive, all or nothing: once the archive is complete,
  // flushed and verified, OnCompanion gives for each volume the bytes of <volume><CompanionSuffix>
  // (a signature); false fails the Add with nothing published. Without OnCompanion, companions of
  // that suffix which an earlier Add published beside the same names are removed with the publish:
  // they would not match the new archive.
  WideString CompanionSuffix;
  T7zCompanionEvent OnCompanion;
  // A previous archive (one file, made with LZMA, not solid; it may be SZFileName itself) whose
  // items Add takes over without compressing them again, for every file proven to hold exactly
  // the bytes of the item stored under its path; the other files are compressed. Empty: none.
  WideString ReuseArchive;
  // Beside a single archive that it verified (LZMA, not solid, no password, no module), Add
  // publishes DigestsFileName(archive): each item's SHA-256, bound to the archive's bytes, so that
  // a later Add reusing the archive proves files by hashing them instead of decoding its items.
  // OnCompanion, when set, gives its companion (signature) as it does the volumes'. Digests an
  // earlier Add left beside the name are removed when the new archive records none.
  static WideString DigestsFileName(const WideString& archiveName);
  static bool IsDigestsFileName(const WideString& fileName);
  // Whether the digests recorded beside ReuseArchive may stand as proof (for example: their
  // signature verifies with the key the new archive is signed with). Unset: digests bound to the
  // previous archive's bytes stand; otherwise false proves the files by decoding.
  T7zTrustEvent OnTrustDigests;
  const TReuseFigures& ReuseFigures = FReuseFigures;  // read-only: set by an Add with ReuseArchive
  AddOpts AddOptions;
  ExtractOpts ExtractOptions;
  int32_t NumberOfFiles = -1;
  bool SFXFound = false;
  int64_t SFXOffset = 0;  // length of the module ahead of the archive data
  bool SFXCreate() const { return FSFXCreate; }
  WideString SFXModule;
  TCompressType LZMACompressType = TCompressType::LZMA;
  TCompressStrength LZMACompressStrength = TCompressStrength::SAVE;
  TLZMAStrength LZMAStrength = 0;
  TPPMDSize LPPMDsize = 0;
  TPPMDMem LPPMDmem = 0;
  const std::atomic<bool>& CancelRequested = FCancelRequested;  // read-only: Cancel sets it
  int32_t VolumeSize() const { return FVolumeSize; }
  TOpenVolume OnOpenVolume;
  T7zSelectVolumeEvent OnSelectVolume;
  WideString Password;
  TWideStringArray VolumeNames;  // names the last Add published the archive under, first volume first
  // When the last Add wrote the archive into a folder it packed: that folder's entries it left out
  // as the archive's own files (its volumes, companions, and leftovers of earlier publishes, which
  // the publish replaces or removes when they are this user's), by their full names.
  TWideStringArray OutputsLeftOut;
  // Items of the last Add's archive that verification left to the library's own decoder (a method
  // the second decoder lacks, or an archive it does not follow: volumes, solid, PPMd, encrypted).
  const int32_t& ItemsTestedByLibrary = FItemsTestedByLibrary;
  // What the last Add gathered to pack once its items were gathered: the files (folders, whatever
  // their other attributes, are not counted) and their bytes, reused ones included; 0 before.
  const int64_t& PackedFiles = FPackedFiles;
  const int64_t& PackedBytes = FPackedBytes;

 private:
  friend struct TSevenZipProbe;  // tests look at the bound library through it

  int32_t FErrCode = 0;
  uint32_t FLastError = 0;
  FILETIME FListedTime{};
  TReuseFigures FReuseFigures;
  std::unique_ptr<TReuseState> FReuse;  // during an Add with ReuseArchive
  WideString FLastErrorFile;
  WideString FReadOtherThanSize;  // the first file of this Add that read other than its size
  uint32_t FBusyHolder = 0;       // see BusyHolder
  std::atomic<bool> FCancelRequested{false};
  std::unique_ptr<TBoundLibrary> FLibrary;  // set while the library is bound

  // Clears the cancel flag when an operation ends, however it ends.
  struct TResetCancelOnExit {
    TSevenZip& Zip;
    ~TResetCancelOnExit() { Zip.ResetCancel(); }
  };
  void Bind();
  void Release();
  // Tests fileName; failures to open it are reported under reportName.
  // Only the items in only, when given (their indices in the archive).
  int32_t TestArchive(const WideString& fileName, const WideString& reportName,
                      std::vector<TArchiveItem>* items, const std::vector<uint32_t>* only = nullptr);
  // Whether the publish of SZFileName was interrupted, or another user's file stands under a name
  // only its publish makes, after reporting it: List and Test then read nothing.
  bool PublishInterrupted();
  // Before anything else of Add: takes the lock of SZFileName's name, which only one packer at a
  // time holds; false after reporting (another packer holds it: kErrArchiveBusy, BusyHolder).
  // Throws EAbort when the lock's file cannot be made.
  bool LockTarget(TPublishLock& lock);
  // Before gathering, under the lock: repairs an interrupted publish of SZFileName, refuses a name
  // that is no regular file and another user's file under a name only the publish makes; false
  // after reporting.
  bool PrepareTarget(const TPublishLock& lock);
  // Reports a file under a name the job needs or would remove that the job did not create: as
  // another user's (kErrPublishBlocked) or as a temporary taken (kErrTemporaryTaken).
  void ReportTaken(const WideString& name);
  // Reports that another job writes the temporary held (kErrArchiveBusy), naming its process.
  void ReportBusy(const WideString& held);
  // The steps of Add, in their order; each reports its own failure. Settings outside their ranges
  // are refused before anything is done; false after reporting.
  bool SettingsInRange();
  // Gathers FileList and ExactFileList into the gatherer's table; false after reporting.
  bool GatherItems(TFileGatherer& gatherer);
  // The writer of the archive's unpublished files (appending to a copy of SFXModule when sfx);
  // null after reporting. Throws EAbort when an output file cannot be made.
  ComPtr<TMyStreamWriter> CreateWriter(bool sfx);
  // The verifier that decodes each item behind the writer, for an archive that records its
  // digests; null when the library tests the archive after it is written.
  std::shared_ptr<TOverlappedVerifier> StartVerifier(TMyStreamWriter& writer, TMyArchiveUpdateCallback& table,
                                                     uint32_t itemCount, bool sfx);
  // Hands the job's settings to the handler and has it write the gathered items into writer:
  // the handler's status, or -1 after reporting.
  int32_t WriteArchive(IOutArchive* outArchive, TMyStreamWriter& writer, TMyArchiveUpdateCallback& table,
                       uint32_t itemCount);
  // Lets the previous archive of a reusing job go once the handler has written.
  void LetPreviousGo(ComPtr<IOutArchive>& outArchive);
  // Opens ReuseArchive and proves which gathered files equal its items, marking them in table
  // for the handler to copy; false after reporting.
  bool PrepareReuse(TMyArchiveUpdateCallback& table, uint32_t itemCount, bool sfx);
  // The digests recorded beside ReuseArchive, when they are bound to previous and trusted.
  std::optional<TItemDigests> RecordedDigests(TPreviousArchive& previous);
  // After the handler wrote the archive: flushes, verifies, adds companions and publishes.
  int32_t FinishAndPublish(TMyStreamWriter& writer, const TMyArchiveUpdateCallback& table, uint32_t itemCount,
                           bool sfx, TOverlappedVerifier* verifier);
  // Adds the new archive's digests (and their companion) to what writer publishes; false after
  // reporting.
  bool AddDigests(TMyStreamWriter& writer, TItemDigests& digests);
  // Adds the companion OnCompanion makes for the unpublished file name (a volume or the digests),
  // when signing; false after reporting.
  bool AddSignature(TMyStreamWriter& writer, const WideString& name);
  void ReportCompanionFailure(const TMyStreamWriter& writer, const WideString& name);
  // Whether an Add with these settings records its archive's digests.
  bool RecordsDigests(bool sfx) const;
  // Whether an item's method (as the handler names it) compresses with the method the job asked for.
  bool IsAskedMethod(const WideString& method) const;
  // The checks of VerifyBeforePublish on the unpublished archive, with what the verifier proved
  // while it was written (null: the library tests every item); false after reporting.
  // digests, when given, receives the digest of every item whose file's digest the table holds.
  bool VerifyNewArchive(const WideString& unpublishedName, const TMyArchiveUpdateCallback& table,
                        uint32_t itemCount, TOverlappedVerifier* verifier, TItemDigests* digests);
  // The steps of VerifyNewArchive, each false after reporting. The new archive's items, decoded
  // by the library's test or, with a verifier, read from its header and checked against what the
  // verifier proved.
  bool DecodeNewArchive(const WideString& unpublishedName, const TMyArchiveUpdateCallback& table,
                        TOverlappedVerifier* verifier, std::vector<TArchiveItem>& items);
  // Every item with data holds the method the job asked for.
  bool ItemsHaveAskedMethod(const std::vector<TArchiveItem>& items);
  // The items are exactly the gathered ones (paths, kinds, sizes); digests, when given, receives
  // the digest of each item whose file's digest the table holds.
  bool ItemsAreGathered(const std::vector<TArchiveItem>& items, const TMyArchiveUpdateCallback& table,
                        uint32_t itemCount, TItemDigests* digests);
  // Every file read is still the one gathered, unchanged under its name.
  bool FilesUnchanged(const TMyArchiveUpdateCallback& table, uint32_t itemCount);
  // The header of the new archive against what the verifier proved; the items left for the
  // library to test (their indices in the archive). False after reporting a fault.
  bool CheckProvenItems(const std::vector<TArchiveItem>& items, const TMyArchiveUpdateCallback& table,
                        TOverlappedVerifier& verifier, std::vector<uint32_t>& untested);

  bool FSFXCreate = false;
  int32_t FVolumeSize = 0;
  int32_t FItemsTestedByLibrary = 0;
  int64_t FPackedFiles = 0, FPackedBytes = 0;  // see PackedFiles
};

// Message of a failed binding.
extern const char* const kBindFailureMessage;
