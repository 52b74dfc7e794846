// TComparingStream: the output stream a previous archive's item is decoded into to prove that a
// file holds exactly its bytes. Each block the handler writes is compared with the same range
// of the file, read as it arrives; nothing is written anywhere.
#pragma once

#include "FileSystem.h"
#include "InterfacedObject.h"
#include "ItemDigests.h"

class TComparingStream final : public TInterfacedObject<TComparingStream, ISequentialOutStream> {
 public:
  void* FindInterface(const GUID& iid) noexcept;

  HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) noexcept override;

  // Whether every decoded byte equalled the file's and the file ended where the item did.
  bool Matched() const;
  // The file as it was opened (size, time and identity); false when it could not be opened.
  bool OpenedStatus(platform::FileStatus& status) const;
  // The SHA-256 of the bytes compared (the file's, when Matched).
  TSha256 Digest() { return FHasher.Final(); }

 private:
  friend class TInterfacedObject<TComparingStream, ISequentialOutStream>;
  explicit TComparingStream(const WideString& fileName);
  ~TComparingStream() = default;

  platform::UniqueFd FHandle;
  platform::FileStatus FOpened;
  bool FOpenedKnown = false;
  int64_t FPos = 0;              // bytes of the item compared so far
  bool FDiffers = false;         // a byte differed, the file ended early, or it could not be read
  std::vector<uint8_t> FBuffer;  // the file's bytes for the block being compared
  TSha256Hasher FHasher;         // of the bytes that matched, for the new archive's digests
};
