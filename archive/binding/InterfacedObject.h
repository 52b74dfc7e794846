// The component's reference-counted base for the objects it hands to the library, and
// ComPtr, the owner of one reference.
#pragma once

#include <atomic>
#include <utility>

#include "ArchiveInterfaces.h"

// Implements IUnknown once for every interface in Interfaces. Derived lists what it answers
// in `void* FindInterface(const GUID&) noexcept`; IUnknown is answered here. The count is 1
// while the object is built and 0 once Create has returned it, so code in a constructor may
// take and drop references safely; the first reference ever taken keeps it alive.
template <class Derived, class... Interfaces>
class TInterfacedObject : public Interfaces... {
 public:
  TInterfacedObject(const TInterfacedObject&) = delete;
  TInterfacedObject& operator=(const TInterfacedObject&) = delete;

  template <class... Args>
  static Derived* Create(Args&&... args) {
    Derived* object = new Derived(std::forward<Args>(args)...);
    object->FRefCount.fetch_sub(1);
    return object;
  }

  HRESULT QueryInterface(const GUID* iid, void** object) noexcept override {
    if (object == nullptr) return E_NOINTERFACE;
    *object = nullptr;
    if (iid == nullptr) return E_NOINTERFACE;
    void* found = nullptr;
    if (*iid == IID_IUnknown)
      found = static_cast<IUnknown*>(static_cast<FirstInterface*>(static_cast<Derived*>(this)));
    else
      found = static_cast<Derived*>(this)->FindInterface(*iid);
    if (found == nullptr) return E_NOINTERFACE;
    *object = found;
    AddRef();
    return S_OK;
  }

  ULONG AddRef() noexcept override { return ULONG(FRefCount.fetch_add(1) + 1); }

  ULONG Release() noexcept override {
    int32_t count = FRefCount.fetch_sub(1) - 1;
    if (count == 0) delete static_cast<Derived*>(this);
    return ULONG(count);
  }

  int32_t RefCount() const { return FRefCount.load(); }

 protected:
  TInterfacedObject() = default;
  ~TInterfacedObject() = default;

 private:
  template <class First, class...>
  struct FirstOf {
    using type = First;
  };
  using FirstInterface = typename FirstOf<Interfaces...>::type;

  std::atomic<int32_t> FRefCount{1};
};

// Holds one reference on a library-side or component-side object.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* p) : FPtr(p) {
    if (FPtr) FPtr->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.FPtr) {}
  ComPtr(ComPtr&& other) noexcept : FPtr(std::exchange(other.FPtr, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(FPtr, other.FPtr);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Takes over a reference that was delivered through an output argument.
  static ComPtr Adopt(T* p) {
    ComPtr result;
    result.FPtr = p;
    return result;
  }
  void Reset() {
    if (FPtr) std::exchange(FPtr, nullptr)->Release();
  }
  T** Receive() {
    Reset();
    return &FPtr;
  }
  T* Get() const { return FPtr; }
  T* operator->() const { return FPtr; }
  T& operator*() const { return *FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }

 private:
  T* FPtr = nullptr;
};
