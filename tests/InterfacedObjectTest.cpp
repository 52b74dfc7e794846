/*
 * Checks the reference counting and interface lookup of TInterfacedObject through TProbe, a class
 * that offers two stream interfaces and counts its destructions in gDestroyed. The first test
 * follows the count from Create to the last Release. The second reaches the same object through
 * ComPtr holders of different interfaces, and checks that it dies only when the last holder lets
 * go.
 */
#include <gtest/gtest.h>

#include "InterfacedObject.h"

namespace {

int gDestroyed = 0;

// Takes and drops a reference while it is being built, as construction code may.
class TProbe final : public TInterfacedObject<TProbe, ISequentialInStream, IStreamGetSize> {
 public:
  void* FindInterface(const GUID& iid) noexcept {
    if (iid == IID_ISequentialInStream) return static_cast<ISequentialInStream*>(this);
    if (iid == IID_IStreamGetSize) return static_cast<IStreamGetSize*>(this);
    return nullptr;
  }
  HRESULT Read(void*, uint32_t, uint32_t*) noexcept override { return S_OK; }
  HRESULT GetSize(uint64_t*) noexcept override { return S_FALSE; }

 private:
  friend class TInterfacedObject<TProbe, ISequentialInStream, IStreamGetSize>;
  // Taking a reference and dropping it here brings the count from 1 back to 0 while the object is
  // still being built. The first test shows that this does not destroy it: gDestroyed stays 0.
  TProbe() {
    AddRef();
    Release();
  }
  ~TProbe() { ++gDestroyed; }
};

TEST(InterfacedObject, StartsAtZeroAndDiesWithTheLastReference) {
  gDestroyed = 0;
  TProbe* probe = TProbe::Create();
  EXPECT_EQ(gDestroyed, 0);
  // Create hands the object back with a count of 0, so the caller's first AddRef returns 1.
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
  // Out is preset to a non-null value so that the check below proves a refused QueryInterface
  // writes null rather than leaving the pointer untouched.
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
  // Two different routes through IStreamGetSize lead back to the same ISequentialInStream pointer,
  // so each listed interface maps to one object.
  EXPECT_EQ(again.Get(), stream.Get());
  // Four holders share the object. Dropping three of them leaves one reference, so nothing is
  // destroyed until again is reset.
  stream.Reset(), unknown.Reset(), size.Reset();
  EXPECT_EQ(gDestroyed, 0);
  again.Reset();
  EXPECT_EQ(gDestroyed, 1);
}

}  // namespace
