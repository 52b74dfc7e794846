#include "FileHolders.h"

#include <windows.h>
// windows.h first: the Restart Manager's header uses its types.
#include <restartmanager.h>

#include <string>
#include <vector>

#include "Win32Paths.h"

namespace platform {
namespace {

std::string Utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(size_t(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();  // the terminating zero
  return out;
}

// A Restart Manager session, ended when it goes.
class TRmSession {
 public:
  TRmSession() {
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    FStarted = ::RmStartSession(&FHandle, 0, key) == ERROR_SUCCESS;
  }
  ~TRmSession() {
    if (FStarted) ::RmEndSession(FHandle);
  }
  TRmSession(const TRmSession&) = delete;
  TRmSession& operator=(const TRmSession&) = delete;
  bool Started() const { return FStarted; }
  DWORD Handle() const { return FHandle; }

 private:
  DWORD FHandle = 0;
  bool FStarted = false;
};

// The processes the Restart Manager finds holding path, as "name (process pid)"; empty when it
// cannot tell.
std::string RestartManagerHolders(const std::wstring& path) {
  TRmSession session;
  if (!session.Started()) return {};
  LPCWSTR files[] = {path.c_str()};
  if (::RmRegisterResources(session.Handle(), 1, files, 0, nullptr, 0, nullptr) != ERROR_SUCCESS) return {};
  std::vector<RM_PROCESS_INFO> processes;
  UINT needed = 0;
  UINT count = 0;
  DWORD reasons = 0;
  DWORD err = ::RmGetList(session.Handle(), &needed, &count, nullptr, &reasons);
  // The list may grow between the two calls: asked again while it does.
  for (int attempt = 0; err == ERROR_MORE_DATA && attempt < 4; ++attempt) {
    processes.resize(needed);
    count = needed;
    err = ::RmGetList(session.Handle(), &needed, &count, processes.data(), &reasons);
  }
  if (err != ERROR_SUCCESS) return {};
  std::string text;
  for (UINT i = 0; i < count && i < processes.size(); ++i) {
    if (!text.empty()) text += ", ";
    std::string name = Utf8(processes[i].strAppName);
    text += (name.empty() ? std::string("a program") : name) + " (process " +
            std::to_string(processes[i].Process.dwProcessId) + ")";
  }
  return text;
}

}  // namespace

std::string ProcessesHolding(const std::u16string& path) {
  std::wstring wide = win32::WidePath(path);
  // The Restart Manager takes a path as an application would give it: without "\\?\" when the
  // path fits without it.
  if (wide.rfind(L"\\\\?\\", 0) == 0 && wide.size() - 4 < MAX_PATH && wide.compare(4, 4, L"UNC\\") != 0)
    wide.erase(0, 4);
  std::string holders = RestartManagerHolders(wide);
  return holders.empty() ? std::string("another program") : holders;
}

}  // namespace platform
