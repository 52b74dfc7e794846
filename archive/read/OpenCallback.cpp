/*
 * Gives the component's password to the handler while an archive opens; progress calls are
 * accepted and ignored.
 */
#include "OpenCallback.h"

#include "ComponentContext.h"
#include "LibraryBinding.h"

TMyArchiveOpenCallback::TMyArchiveOpenCallback(IComponentContext* context) : FContext(context) {
  // The password is copied once here, so a later change in the context does not reach this open.
  if (FContext != nullptr) FPasswordText = FContext->ArchivePassword();
}

void* TMyArchiveOpenCallback::FindInterface(const GUID& iid) noexcept {
  if (iid == IID_IArchiveOpenCallback) return static_cast<IArchiveOpenCallback*>(this);
  if (iid == IID_ICryptoGetTextPassword) return static_cast<ICryptoGetTextPassword*>(this);
  return nullptr;
}

HRESULT TMyArchiveOpenCallback::SetTotal(const uint64_t*, const uint64_t*) noexcept {
  return S_OK;
}

HRESULT TMyArchiveOpenCallback::SetCompleted(const uint64_t*, const uint64_t*) noexcept {
  return S_OK;
}

HRESULT TMyArchiveOpenCallback::CryptoGetTextPassword(BSTR* password) noexcept {
  // S_FALSE gives no password: when none is set, there is no context, or there is nowhere to put
  // it, and also when allocation throws or returns null.
  if (FPasswordText.empty() || FContext == nullptr || password == nullptr) return S_FALSE;
  try {
    *password = FContext->Strings().Alloc(FPasswordText);
    return *password != nullptr ? S_OK : S_FALSE;
  } catch (...) {
    return S_FALSE;
  }
}
