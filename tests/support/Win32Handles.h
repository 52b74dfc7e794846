// Win32 handles the Windows-only suites hold, closed when they go out of scope.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

class THandle {
 public:
  explicit THandle(HANDLE handle = INVALID_HANDLE_VALUE) : FHandle(handle) {}
  ~THandle() { Close(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HANDLE Get() const { return FHandle; }
  HANDLE* Out() { return &FHandle; }
  void Close() {
    if (FHandle != INVALID_HANDLE_VALUE && FHandle != nullptr) ::CloseHandle(FHandle);
    FHandle = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE FHandle;
};

// A pipe with room for 1 MiB, both ends owned; a pipe that cannot be made fails the test.
struct TPipe {
  THandle Read, Write;
  TPipe() { EXPECT_TRUE(::CreatePipe(Read.Out(), Write.Out(), nullptr, 1 << 20)); }
};
