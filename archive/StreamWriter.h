// TMyStreamWriter: the output stream the handler writes a new archive into. One logical
// stream stored as one file, as numbered volume files (name.001, name.002, ...), or behind the
// bytes of an existing file (a self-extracting module).
#pragma once

#include "InterfacedObject.h"
#include "VolumeFiles.h"

class TMyStreamWriter final : public TInterfacedObject<TMyStreamWriter, IOutStream> {
 public:
  void* FindInterface(const GUID& iid) noexcept;

  HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) noexcept override;
  HRESULT Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) noexcept override;
  HRESULT SetSize(uint64_t newSize) noexcept override;

  const TArrayOfFiles& Volumes() const { return FVolumes; }
  // A volume could not be made while the handler wrote; the write failed and Add must abort.
  bool AbortPending() const { return FAbortPending; }

 private:
  friend class TInterfacedObject<TMyStreamWriter, IOutStream>;
  // Creates or opens volume 1 at once; throws EAbort when it cannot.
  TMyStreamWriter(uint32_t* errorTarget, const WideString& archiveName, TDateTime fileDate, uint32_t fileAttr,
                  int32_t volSize, bool append);
  ~TMyStreamWriter();

  void NewVolume();  // throws EAbort
  void DeliverError();

  WideString FArchiveName;  // base of all volume names
  TDateTime FFileDate;      // last-write time given to every volume
  uint32_t FFileAttr;
  bool FAppend;            // volume 1 is an existing file that the stream extends
  uint32_t FVolSize;       // bytes per volume; 0 = one file
  int64_t FPos = 0;        // position in the logical stream
  int64_t FMaxPos = 0;     // furthest position reached; base of seeks from the end
  uint32_t* FErrorTarget;  // receives FOSError on destruction (the component's LastError)
  uint32_t FOSError = 0;   // last OS error; 0 = none
  bool FAbortPending = false;
  TArrayOfFiles FVolumes;
};
