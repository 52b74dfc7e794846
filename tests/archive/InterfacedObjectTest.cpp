/*
 * Tests TInterfacedObject: its reference count, when an object is destroyed, and how
 * QueryInterface answers. A probe class checks these directly. The callback and stream classes of
 * the archive code are then checked for the interfaces each must answer, and the open callback for
 * when it gives a password. The global destruction counter is shared by the probe tests, so each
 * of them resets it before it creates a probe.
 */
#include <gtest/gtest.h>

#include "InterfacedObject.h"

namespace {

// Incremented only by ~TProbe. Tests read it to see whether the last Release destroyed the object.
int gDestroyed = 0;

// Takes and drops a reference while it is being built, as construction code may.
class TProbe final : public TInterfacedObject<TProbe, ISequentialInStream, IStreamGetSize> {
 public:
  // Each match is cast to its own base, so the caller gets that interface's own method table. Any
  // interface not matched here gives nullptr.
  void* FindInterface(const GUID& iid) noexcept {
    if (iid == IID_ISequentialInStream) return static_cast<ISequentialInStream*>(this);
    if (iid == IID_IStreamGetSize) return static_cast<IStreamGetSize*>(this);
    return nullptr;
  }
  HRESULT Read(void*, uint32_t, uint32_t*) noexcept override { return S_OK; }
  // S_FALSE rather than S_OK, so a test can tell that the call reached TProbe through the
  // IStreamGetSize table.
  HRESULT GetSize(uint64_t*) noexcept override { return S_FALSE; }

 private:
  // With a private constructor and destructor, only the base class can create a probe (through
  // Create) and destroy it.
  friend class TInterfacedObject<TProbe, ISequentialInStream, IStreamGetSize>;
  // The count goes from 0 to 1 and back to 0 while the object is being built. The first test
  // expects no destruction from this and a count of 0 after Create.
  TProbe() {
    AddRef();
    Release();
  }
  ~TProbe() { ++gDestroyed; }
};

// Create hands back a count of 0, so the caller's first AddRef makes it 1. Trace: AddRef 1, AddRef
// 2, Release 1 (still alive), Release 0 (destroyed, counter 1).
TEST(InterfacedObject, StartsAtZeroAndDiesWithTheLastReference) {
  gDestroyed = 0;
  TProbe* probe = TProbe::Create();
  EXPECT_EQ(gDestroyed, 0);
  EXPECT_EQ(probe->RefCount(), 0);
  EXPECT_EQ(probe->AddRef(), 1u);
  EXPECT_EQ(probe->AddRef(), 2u);
  EXPECT_EQ(probe->Release(), 1u);
  EXPECT_EQ(gDestroyed, 0);
  EXPECT_EQ(probe->Release(), 0u);
  EXPECT_EQ(gDestroyed, 1);
}

TEST(InterfacedObject, QueryInterfaceAnswersListedInterfacesAndRefusesOthers) {
  gDestroyed = 0;
  ComPtr<ISequentialInStream> stream(TProbe::Create());
  // Preset to a non-null value so the check below proves that a refused query writes nullptr.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(stream->QueryInterface(&IID_IOutStream, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  ComPtr<IUnknown> unknown;
  EXPECT_EQ(stream->QueryInterface(&IID_IUnknown, reinterpret_cast<void**>(unknown.Receive())), S_OK);
  ComPtr<IStreamGetSize> size;
  EXPECT_EQ(unknown->QueryInterface(&IID_IStreamGetSize, reinterpret_cast<void**>(size.Receive())), S_OK);
  // The second interface has a method table of its own and still reaches the same object.
  uint64_t value = 0;
  EXPECT_EQ(size->GetSize(&value), S_FALSE);
  ComPtr<ISequentialInStream> again;
  EXPECT_EQ(size->QueryInterface(&IID_ISequentialInStream, reinterpret_cast<void**>(again.Receive())), S_OK);
  EXPECT_EQ(again.Get(), stream.Get());
  // Four holders refer to the one object. Releasing three leaves it alive; only the last reset
  // destroys it.
  stream.Reset(), unknown.Reset(), size.Reset();
  EXPECT_EQ(gDestroyed, 0);
  again.Reset();
  EXPECT_EQ(gDestroyed, 1);
}

}  // namespace

#include "DateTime.h"
#include "OpenCallback.h"
#include "PackedFileReader.h"
#include "SevenZip.h"
#include "SevenZipContext.h"
#include "StreamReader.h"
#include "StreamWriter.h"
#include "TestSupport.h"
#include "UpdateCallback.h"

namespace {

// The out pointer is preset so a refusal must null it. On success the reference the query added is
// dropped at once: the returned pointer is only for comparison, and the caller's ComPtr keeps the
// object alive.
void* Ask(IUnknown* object, const GUID& iid) {
  void* out = reinterpret_cast<void*>(1);
  if (object->QueryInterface(&iid, &out) == S_OK) {
    static_cast<IUnknown*>(out)->Release();
    return out;
  }
  EXPECT_EQ(out, nullptr);
  return nullptr;
}

TEST(InterfacedObject, EachCallbackAndStreamClassAnswersItsOwnInterfaces) {
  TSevenZip zip(nullptr);
  TSevenZipContext context(zip);
  TempDir dir;
  WriteFile(dir / "f", "x");
  uint32_t lastError = 0;
  ComPtr<IArchiveUpdateCallback> update(TMyArchiveUpdateCallback::Create(&context));
  ComPtr<IArchiveOpenCallback> open(TMyArchiveOpenCallback::Create(&context));
  ComPtr<IInStream> reader(TPackedFileReader::Create(&context, W(dir / "f")));
  ComPtr<IInStream> archive(TMyStreamReader::Create(&context, W(dir / "f")));
  ComPtr<IOutStream> writer(TMyStreamWriter::Create(&lastError, W(dir / "o"), NowLocal(), 0x20, 0, false));
  for (IUnknown* object :
       std::initializer_list<IUnknown*>{update.Get(), open.Get(), reader.Get(), archive.Get(), writer.Get()})
    EXPECT_NE(Ask(object, IID_IUnknown), nullptr);
  // The same pointer for both means both interfaces are served by one method table of the
  // callback.
  EXPECT_EQ(Ask(update.Get(), IID_IProgress), Ask(update.Get(), IID_IArchiveUpdateCallback));
  EXPECT_NE(Ask(update.Get(), IID_ICryptoGetTextPassword2), nullptr);
  EXPECT_EQ(Ask(open.Get(), IID_IArchiveUpdateCallback), nullptr);
  EXPECT_NE(Ask(open.Get(), IID_ICryptoGetTextPassword), nullptr);
  EXPECT_EQ(Ask(reader.Get(), IID_ISequentialInStream), Ask(reader.Get(), IID_IInStream));
  EXPECT_NE(Ask(reader.Get(), IID_IStreamGetSize), nullptr);
  EXPECT_EQ(Ask(archive.Get(), IID_ISequentialInStream), Ask(archive.Get(), IID_IInStream));
  EXPECT_NE(Ask(archive.Get(), IID_IStreamGetSize), nullptr);
  EXPECT_EQ(Ask(writer.Get(), IID_ISequentialOutStream), Ask(writer.Get(), IID_IOutStream));
  EXPECT_EQ(Ask(writer.Get(), IID_IInStream), nullptr);
}

// With no password the callback returns S_FALSE and leaves the output null. A second callback,
// made after the password is set, returns S_OK with it.
TEST(InterfacedObject, OpenCallbackGivesThePasswordOnlyWhenThereIsOne) {
  TSevenZip zip(nullptr);
  TSevenZipContext context(zip);
  ComPtr<TMyArchiveOpenCallback> none(TMyArchiveOpenCallback::Create(&context));
  BSTR out = nullptr;
  EXPECT_EQ(none->CryptoGetTextPassword(&out), S_FALSE);
  EXPECT_EQ(out, nullptr);
  zip.Password = u"secret";
  ComPtr<TMyArchiveOpenCallback> some(TMyArchiveOpenCallback::Create(&context));
  // Holds the string the callback returns, and FromLibrary turns it back into a UTF-16 string for
  // the comparison.
  TLibraryString password(zip.LibraryStrings());
  EXPECT_EQ(some->CryptoGetTextPassword(password.Receive()), S_OK);
  EXPECT_EQ(TLibraryStrings::FromLibrary(password.Get()), u"secret");
}

}  // namespace
