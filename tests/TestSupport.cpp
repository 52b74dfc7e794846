/*
 * Implements the shared test helpers on POSIX calls and the shell. Temporary folders, folder
 * creation and cleanup go through RunCommand with ShellQuote'd paths. Text crosses to and from
 * UTF-16 through the platform name conversions.
 */
#include "TestSupport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/NativeNames.h"

TempDir::TempDir() {
  // Honours TMPDIR and falls back to /tmp. mkdtemp replaces the XXXXXX in place, which is why
  // pattern.data() is passed.
  std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/ppk.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

// Permissions are restored first, so that folders a test made unreadable or unwritable can still
// be removed. chmod errors are discarded.
TempDir::~TempDir() { RunCommand("chmod -R u+rwx " + ShellQuote(FPath) + " 2>/dev/null; rm -rf " + ShellQuote(FPath)); }

// Plain text conversions: a "\" stays a "\" both ways.
WideString W(const std::string& utf8) {
  // ComponentName gives a backslash as the code point 0xF05C. It is turned back into '\\' here,
  // and U8 does the reverse before NativePath, so a backslash survives both directions.
  WideString wide = platform::ComponentName(utf8);
  for (char16_t& c : wide)
    if (c == 0xF05C) c = u'\\';
  return wide;
}

std::string U8(const WideString& wide) {
  WideString copy = wide;
  for (char16_t& c : copy)
    if (c == u'\\') c = 0xF05C;
  return platform::NativePath(copy);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void MakeDirs(const std::string& path) { RunCommand("mkdir -p " + ShellQuote(path)); }

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a broken link still counts as existing. FileSize uses stat and
  // returns -1 when the target is missing.
  return ::lstat(path.c_str(), &st) == 0;
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  int status = ::pclose(pipe);
  if (output) *output = text;
  // A command killed by a signal, like a failed popen, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wraps the text in single quotes and writes each quote as '\'' to end the quoted run, escape it,
// and reopen. For example, it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

int OpenDescriptorCount() {
  int count = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (struct dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++count;
  ::closedir(d);
  return count - 1;  // the listing's own descriptor
}
