// TMyArchiveOpenCallback: what the handler asks while it opens an archive: the password.
// Opening shows no progress and cannot be cancelled.
#pragma once

#include "InterfacedObject.h"

class IComponentContext;

class TMyArchiveOpenCallback final
    : public TInterfacedObject<TMyArchiveOpenCallback, IArchiveOpenCallback, ICryptoGetTextPassword> {
 public:
  void* FindInterface(const GUID& iid) noexcept;

  HRESULT SetTotal(const uint64_t* files, const uint64_t* bytes) noexcept override;
  HRESULT SetCompleted(const uint64_t* files, const uint64_t* bytes) noexcept override;
  HRESULT CryptoGetTextPassword(BSTR* password) noexcept override;

 private:
  friend class TInterfacedObject<TMyArchiveOpenCallback, IArchiveOpenCallback, ICryptoGetTextPassword>;
  explicit TMyArchiveOpenCallback(IComponentContext* context);
  ~TMyArchiveOpenCallback() = default;

  IComponentContext* FContext;  // may be null
  WideString FPasswordText;     // the component's password when this object was made
};
