// TMyStreamReader: the input stream over an archive being read. It presents an archive (one
// file, a numbered volume set, or the archive behind a self-extracting module) as one seekable
// stream, finding, opening and, when missing, asking for further volumes as reads reach them.
// (Files being packed are read by TPackedFileReader.)
#pragma once

#include "FileSystem.h"
#include "InterfacedObject.h"
#include "VolumeFiles.h"

class IComponentContext;

class TMyStreamReader final : public TInterfacedObject<TMyStreamReader, IInStream, IStreamGetSize> {
 public:
  void* FindInterface(const GUID& iid) noexcept;

  HRESULT Read(void* data, uint32_t size, uint32_t* processedSize) noexcept override;
  HRESULT Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) noexcept override;
  HRESULT GetSize(uint64_t* size) noexcept override;

  // Lets the user pick a volume file through the component's handler; true with the path in name,
  // false (name unchanged) on a cancel, without a handler, or on any failure.
  bool SelectVolumeDialog(const WideString& title, WideString& name);
  // The highest volume reachable from name through consecutive existing files; empty when the
  // extension is no number.
  static WideString FindLastVolumeName(const WideString& name);

 private:
  friend class TInterfacedObject<TMyStreamReader, IInStream, IStreamGetSize>;
  TMyStreamReader(IComponentContext* context, const WideString& fileName);
  // One file already open (a private copy of an archive): no volumes, no prompts; name is what
  // it stands for.
  TMyStreamReader(const WideString& name, platform::UniqueFd file);
  ~TMyStreamReader();

  HRESULT ReadVolumes(void* data, uint32_t size, uint32_t* processedSize);
  bool OpenVolume(int n);
  // Archive mode: the handler asks for the end of the stream before it reads anything, so the
  // total is learned then: the file's size, or the sum of the volumes of a set.
  bool LearnTotalSize();
  bool LoadLastVolume();
  uint32_t OpenEntry(TFiles& entry);  // the OS error of the open, 0 on success
  // Whether the archive stands behind a self-extracting module: its later volumes are then named
  // after the whole name of the first.
  bool BehindModule() const;

  IComponentContext* FContext;  // may be null
  WideString FFirstName;        // volume 1
  int64_t FPos = 0;             // position in the logical stream
  int64_t FTotalSize = 0;       // size of the logical stream; 0 until learned
  TArrayOfFiles FVolumes;
  uint32_t FOSError = 0;     // last OS error; 0 = none
  bool FLastLoaded = false;  // the last volume has been located and opened
  bool FSingleFile = false;  // archive mode: the archive is known to be one file
};
