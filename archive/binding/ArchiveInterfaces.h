// The library's object interfaces as this build lays them out: plain method tables,
// slots 0-2 from IUnknown, then the methods in their fixed order. No virtual destructors:
// one would shift every slot.
#pragma once

#include "ArchiveTypes.h"

// {23170F69-40C1-278A-0000-00gg00ii0000}
constexpr GUID LibraryIid(uint8_t group, uint8_t number) {
  return GUID{0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, group, 0x00, number, 0x00, 0x00}};
}

constexpr GUID CLSID_Format7z{0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00}};
constexpr GUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID IID_IInArchive = LibraryIid(0x06, 0x60);
constexpr GUID IID_IOutArchive = LibraryIid(0x06, 0xA0);
constexpr GUID IID_ISetProperties = LibraryIid(0x06, 0x03);
constexpr GUID IID_IArchiveOpenCallback = LibraryIid(0x06, 0x10);
constexpr GUID IID_IArchiveExtractCallback = LibraryIid(0x06, 0x20);
constexpr GUID IID_IArchiveUpdateCallback = LibraryIid(0x06, 0x80);
constexpr GUID IID_IArchiveUpdateCallbackFile = LibraryIid(0x06, 0x83);
constexpr GUID IID_IProgress = LibraryIid(0x00, 0x05);
constexpr GUID IID_ICryptoGetTextPassword = LibraryIid(0x05, 0x10);
constexpr GUID IID_ICryptoGetTextPassword2 = LibraryIid(0x05, 0x11);
constexpr GUID IID_ISequentialInStream = LibraryIid(0x03, 0x01);
constexpr GUID IID_ISequentialOutStream = LibraryIid(0x03, 0x02);
constexpr GUID IID_IInStream = LibraryIid(0x03, 0x03);
constexpr GUID IID_IOutStream = LibraryIid(0x03, 0x04);
constexpr GUID IID_IStreamGetSize = LibraryIid(0x03, 0x06);

struct IUnknown {
  virtual HRESULT QueryInterface(const GUID* iid, void** object) noexcept = 0;
  virtual ULONG AddRef() noexcept = 0;
  virtual ULONG Release() noexcept = 0;
};

struct ISequentialInStream : IUnknown {
  virtual HRESULT Read(void* data, uint32_t size, uint32_t* processedSize) noexcept = 0;
};

struct IInStream : ISequentialInStream {
  virtual HRESULT Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) noexcept = 0;
};

struct IStreamGetSize : IUnknown {
  virtual HRESULT GetSize(uint64_t* size) noexcept = 0;
};

struct ISequentialOutStream : IUnknown {
  virtual HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) noexcept = 0;
};

struct IOutStream : ISequentialOutStream {
  virtual HRESULT Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) noexcept = 0;
  virtual HRESULT SetSize(uint64_t newSize) noexcept = 0;
};

struct IProgress : IUnknown {
  virtual HRESULT SetTotal(uint64_t total) noexcept = 0;
  virtual HRESULT SetCompleted(const uint64_t* completeValue) noexcept = 0;
};

struct IArchiveUpdateCallback : IProgress {
  virtual HRESULT GetUpdateItemInfo(uint32_t index, int32_t* newData, int32_t* newProperties,
                                    uint32_t* indexInArchive) noexcept = 0;
  virtual HRESULT GetProperty(uint32_t index, PROPID propID, PROPVARIANT* value) noexcept = 0;
  virtual HRESULT GetStream(uint32_t index, ISequentialInStream** inStream) noexcept = 0;
  virtual HRESULT SetOperationResult(int32_t operationResult) noexcept = 0;
};

// Lets the handler look at the start of a file before packing it, which is how it recognises
// executables and puts its branch filter in front of them.
struct IArchiveUpdateCallbackFile : IUnknown {
  virtual HRESULT GetStream2(uint32_t index, ISequentialInStream** inStream, uint32_t notifyOp) noexcept = 0;
  virtual HRESULT ReportOperation(uint32_t indexType, uint32_t index, uint32_t notifyOp) noexcept = 0;
};
constexpr uint32_t kNotifyOpAnalyze = 2;  // notifyOp of GetStream2 when the handler only looks

struct ICryptoGetTextPassword : IUnknown {
  virtual HRESULT CryptoGetTextPassword(BSTR* password) noexcept = 0;
};

struct ICryptoGetTextPassword2 : IUnknown {
  virtual HRESULT CryptoGetTextPassword2(int32_t* passwordIsDefined, BSTR* password) noexcept = 0;
};

struct IArchiveOpenCallback : IUnknown {
  virtual HRESULT SetTotal(const uint64_t* files, const uint64_t* bytes) noexcept = 0;
  virtual HRESULT SetCompleted(const uint64_t* files, const uint64_t* bytes) noexcept = 0;
};

// What the handler asks while it extracts or, in test mode, decodes items without writing.
struct IArchiveExtractCallback : IProgress {
  virtual HRESULT GetStream(uint32_t index, ISequentialOutStream** outStream,
                            int32_t askExtractMode) noexcept = 0;
  virtual HRESULT PrepareOperation(int32_t askExtractMode) noexcept = 0;
  // The verdict on the item of the last GetStream: 0 OK, 1 unsupported method, 2 data error,
  // 3 CRC error, 4 unavailable, 5 unexpected end, 6 data after end, 7 not an archive,
  // 8 headers error, 9 wrong password.
  virtual HRESULT SetOperationResult(int32_t opRes) noexcept = 0;
};

// Implemented by the library; the component calls slots 3 to 7 only.
struct IInArchive : IUnknown {
  virtual HRESULT Open(IInStream* stream, const uint64_t* maxCheckStartPosition,
                       IArchiveOpenCallback* openArchiveCallback) noexcept = 0;
  virtual HRESULT Close() noexcept = 0;
  virtual HRESULT GetNumberOfItems(uint32_t* numItems) noexcept = 0;
  virtual HRESULT GetProperty(uint32_t index, PROPID propID, PROPVARIANT* value) noexcept = 0;
  virtual HRESULT Extract(const uint32_t* indices, uint32_t numItems, int32_t testMode,
                          IUnknown* extractCallback) noexcept = 0;
  virtual HRESULT GetArchiveProperty(PROPID propID, PROPVARIANT* value) noexcept = 0;
  virtual HRESULT GetNumberOfProperties(uint32_t* numProps) noexcept = 0;
  virtual HRESULT GetPropertyInfo(uint32_t index, BSTR* name, PROPID* propID, VARTYPE* varType) noexcept = 0;
  virtual HRESULT GetNumberOfArchiveProperties(uint32_t* numProps) noexcept = 0;
  virtual HRESULT GetArchivePropertyInfo(uint32_t index, BSTR* name, PROPID* propID,
                                         VARTYPE* varType) noexcept = 0;
};

struct IOutArchive : IUnknown {
  virtual HRESULT UpdateItems(ISequentialOutStream* outStream, uint32_t numItems,
                              IArchiveUpdateCallback* updateCallback) noexcept = 0;
  virtual HRESULT GetFileTimeType(uint32_t* type) noexcept = 0;
};

struct ISetProperties : IUnknown {
  virtual HRESULT SetProperties(const wchar_t* const* names, const PROPVARIANT* values,
                                uint32_t numProperties) noexcept = 0;
};
