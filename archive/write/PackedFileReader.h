// TPackedFileReader: the input stream over one file being packed, handed to the library by the
// update callback. A file that cannot be opened or read fails its reads: it is never packed as
// an empty or shortened file.
#pragma once

#include <functional>
#include <memory>

#include "FileSystem.h"
#include "InterfacedObject.h"
#include "ItemDigests.h"
#include "SiblingFiles.h"

class IComponentContext;

class TPackedFileReader final : public TInterfacedObject<TPackedFileReader, IInStream, IStreamGetSize> {
 public:
  void* FindInterface(const GUID& iid) noexcept;

  HRESULT Read(void* data, uint32_t size, uint32_t* processedSize) noexcept override;
  HRESULT Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) noexcept override;
  HRESULT GetSize(uint64_t* size) noexcept override;

  // Called once, when the reader reaches the end of the file or is released: the bytes read, their
  // CRC-32, and whether they were read once from front to back (else the CRC says nothing).
  using TReadDone = std::function<void(uint64_t size, uint32_t crc, bool whole)>;
  void SetReadDone(TReadDone done) { FReadDone = std::move(done); }
  // Also hashes what it reads in order; done is called with the SHA-256 of the file only when it
  // was read once from front to back, to its end, without an error.
  using TDigestDone = std::function<void(uint64_t size, const TSha256& sha)>;
  void SetDigestDone(TDigestDone done);

  // Whether a file gathered with size 0 reads no byte. The library asks for no stream of an empty
  // file, so a /proc file (size 0, its content readable) would be packed empty without this look;
  // a file that cannot be opened is left to the checks of its identity.
  static bool ReadsEmpty(const WideString& fileName);

  // The file as it was opened (size, time and identity); false when it could not be opened.
  bool OpenedStatus(platform::FileStatus& status) const;

 private:
  friend class TInterfacedObject<TPackedFileReader, IInStream, IStreamGetSize>;
  // siblings, when given, opens the file (a job's readers open one file after another, most of
  // them beside the one before); it is used only while the reader is made.
  TPackedFileReader(IComponentContext* context, const WideString& fileName,
                    platform::TSiblingFiles* siblings = nullptr);
  ~TPackedFileReader();

  IComponentContext* FContext;  // may be null; receives the OS error of a failed open or read
  WideString FName;
  platform::UniqueFd FHandle;
  platform::FileStatus FOpened;  // the file as it was opened
  int64_t FSize = 0;             // its size then: where reading ends
  int64_t FPos = 0;
  uint32_t FOSError = 0;     // last OS error; 0 = none
  int64_t FCrcEnd = 0;       // the bytes [0, FCrcEnd) were read in order; FCrc is their CRC-32 when
  uint32_t FCrc = 0;         // FReadDone listens
  bool FInOrder = true;      // no read started anywhere but at FCrcEnd
  bool FEndChecked = false;  // the byte past FSize was asked for: the file holds no more
  TReadDone FReadDone;
  TDigestDone FDigestDone;
  std::unique_ptr<TSha256Hasher> FHasher;  // while FDigestDone is set
  void ReportReadDone() noexcept;
  HRESULT ReadOtherThanSize() noexcept;  // fails the read: the file's content is not its size
};
