// patchpacker.exe itself on Windows, started as a user starts it: an archive another program
// holds open, Ctrl+C during a pack, names Windows cannot hold or that reach past MAX_PATH, and
// symbolic links in the folder packed. Each case checks the exit status, the message, and that
// the previous archive stands as it was with nothing left beside it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "PseudoConsole.h"

namespace {

namespace fs = std::filesystem;

// A path as the program's argument, with the "\\?\" form for the test's own calls.
std::wstring Long(const fs::path& path) {
  return L"\\\\?\\" + path.wstring();
}

void Write(const fs::path& path, const std::string& bytes) {
  const HANDLE file = ::CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path << ": " << ::GetLastError();
  DWORD written = 0;
  EXPECT_TRUE(::WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr));
  ::CloseHandle(file);
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder.
std::set<std::wstring> Names(const fs::path& folder) {
  std::set<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().wstring());
  return names;
}

// Removes a tree whatever its names (a device name, a trailing dot) and its depth, through "\\?\".
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      const bool link = found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link)
        RemoveTree(child);
      else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        ::RemoveDirectoryW(child.c_str());
      else
        ::DeleteFileW(child.c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(path.c_str());
}

class ProgramCases : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    FRoot = fs::temp_directory_path() / (std::string("pp-program-") + info->name());
    RemoveTree(Long(FRoot));
    fs::create_directories(Source() / "sub");
    fs::create_directories(FRoot / "out");
    Write(Source() / "readme.txt", "read me\r\n");
    Write(Source() / "sub" / "data.bin", std::string(10000, 'x'));
  }
  void TearDown() override { RemoveTree(Long(FRoot)); }

  fs::path Source() const { return FRoot / "source"; }
  fs::path Archive() const { return FRoot / "out" / "patch.7z"; }

  // The source packed into the archive.
  TProgramRun Pack(std::vector<std::wstring> options = {}) const {
    std::vector<std::wstring> args{L"pack", Source().wstring(), Archive().wstring(), L"-q"};
    args.insert(args.end(), options.begin(), options.end());
    return RunProgram(args);
  }

  fs::path FRoot;
};

TEST_F(ProgramCases, ArchiveHeldOpenByAnotherProgramFailsNamingTheHolderAndStaysAsItWas) {
  const TProgramRun first = Pack();
  ASSERT_EQ(first.Status, 0u) << first.Error;
  const std::string before = Read(Archive());
  const std::set<std::wstring> names = Names(FRoot / "out");
  Write(Source() / "new.txt", "new");
  // Held as a web server or a download holds it: read, without FILE_SHARE_DELETE.
  const HANDLE held =
      ::CreateFileW(Archive().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const TProgramRun run = Pack();
  ::CloseHandle(held);
  EXPECT_EQ(run.Status, 1u) << run.Error;
  // Which program holds it, where the Restart Manager tells ("name (process 1234)"); wine's
  // lists no process, and then the message says only that another program holds it.
  EXPECT_NE(run.Error.find("Could not create file"), std::string::npos) << run.Error;
  const size_t holder = run.Error.find("held open by ");
  ASSERT_NE(holder, std::string::npos) << run.Error;
  if (run.Error.find("(process ", holder) != std::string::npos)
    EXPECT_NE(run.Error.find("(process " + std::to_string(::GetCurrentProcessId()) + ")"), std::string::npos)
        << run.Error;
  else
    EXPECT_NE(run.Error.find("held open by another program"), std::string::npos) << run.Error;
  EXPECT_EQ(Read(Archive()), before);
  EXPECT_EQ(Names(FRoot / "out"), names);
  // Once it is closed, the pack replaces it.
  const TProgramRun again = Pack();
  EXPECT_EQ(again.Status, 0u) << again.Error;
  EXPECT_NE(Read(Archive()), before);
  EXPECT_EQ(Names(FRoot / "out"), names);
}

// Run again in a pseudo console of its own (PseudoConsole.h): Ctrl+C reaches the processes of a
// console, and wine gives none to a program started headless.
TEST_F(ProgramCases, CtrlCDuringPackExitsWith130AndLeavesThePreviousArchive) {
  if (!HasConsole()) {
    std::string shown;
    EXPECT_EQ(RunInPseudoConsole(L"ProgramCases.CtrlCDuringPack*", 100, 240000, shown), 0) << shown;
    return;
  }
  ASSERT_EQ(Pack().Status, 0u);
  const std::string before = Read(Archive());
  const std::set<std::wstring> names = Names(FRoot / "out");
  // Random bytes, which take the packer several seconds: still running when Ctrl+C comes.
  std::mt19937_64 random(7);
  std::string bytes(1 << 20, '\0');
  for (int file = 0; file < 24; ++file) {
    for (size_t i = 0; i < bytes.size(); i += 8) {
      const uint64_t value = random();
      std::memcpy(&bytes[i], &value, 8);
    }
    Write(Source() / ("random" + std::to_string(file) + ".bin"), bytes);
  }
  // This process stays: its handler takes the Ctrl+C that reaches every process of the console.
  ASSERT_TRUE(::SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE));
  DWORD stillRunning = 0;
  const TProgramRun run =
      RunProgram({L"pack", Source().wstring(), Archive().wstring(), L"-q"}, [&](HANDLE process) {
        ::Sleep(1500);
        stillRunning = ::WaitForSingleObject(process, 0);
        ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
      });
  EXPECT_EQ(stillRunning, DWORD(WAIT_TIMEOUT)) << "the pack ended before Ctrl+C";
  EXPECT_EQ(run.Status, 130u) << run.Error;
  EXPECT_EQ(Read(Archive()), before);
  EXPECT_EQ(Names(FRoot / "out"), names);
}

// What an operator reads on Windows: paths with "\", also of an archive given with "/", and text
// piped or redirected ("| more", "> file") in the console's code page, as the system's own
// commands write it, so a Chinese console (936) reads it right; JSON stays UTF-8, with the item
// paths it shares with Linux in "/".
TEST_F(ProgramCases, PipedTextIsInTheConsolesCodePageAndPathsAreShownWithBackslashes) {
  if (!HasConsole()) {
    std::string shown;
    EXPECT_EQ(RunInPseudoConsole(L"ProgramCases.PipedTextIsInTheConsolesCodePage*", 100, 240000, shown), 0)
        << shown;
    return;
  }
  fs::create_directories(Source() / L"中文");
  Write(Source() / L"中文" / L"说明.txt", "notes");
  ASSERT_EQ(Pack().Status, 0u);
  std::wstring slashed = Archive().wstring();
  std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
  const std::string archive = Archive().string();
  std::string escaped;  // as JSON writes it
  for (const char c : archive) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);

  const UINT saved = ::GetConsoleOutputCP();
  ASSERT_TRUE(::SetConsoleOutputCP(936));
  TProgramRun run = RunProgram({L"list", slashed});
  EXPECT_EQ(run.Status, 0u) << run.Error;
  // 中文\说明.txt in code page 936 (GBK).
  EXPECT_NE(run.Output.find("\xD6\xD0\xCE\xC4\\\xCB\xB5\xC3\xF7.txt\t"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("sub\\data.bin\t"), std::string::npos) << run.Output;
  run = RunProgram({L"test", slashed});
  EXPECT_EQ(run.Output, archive + ": 5 items OK (3 files, 2 folders)\n");
  run = RunProgram({L"list", L"--json", slashed});
  EXPECT_NE(run.Output.find("\"path\": \"中文/说明.txt\""), std::string::npos) << run.Output;
  run = RunProgram({L"test", L"--json", slashed});
  EXPECT_NE(run.Output.find("\"archive\": \"" + escaped + "\""), std::string::npos) << run.Output;
  run = RunProgram({L"pack", Source().wstring(), slashed, L"-q"});
  EXPECT_NE(run.Output.find(" into " + archive + ": "), std::string::npos) << run.Output;

  // A UTF-8 console (chcp 65001) gets UTF-8 piped too.
  ASSERT_TRUE(::SetConsoleOutputCP(CP_UTF8));
  run = RunProgram({L"list", slashed});
  EXPECT_NE(run.Output.find("中文\\说明.txt\t"), std::string::npos) << run.Output;
  ::SetConsoleOutputCP(saved);
}

// Names a Windows folder can hold only through "\\?\" but no archive can bring back to one: the
// pack fails naming the file. (A name with a lone surrogate cannot be made under wine 8, whose
// file names are the Linux side's UTF-8: CreateFileW fails with ERROR_FILE_NOT_FOUND.)
TEST_F(ProgramCases, NamesWindowsCannotExtractFailThePackNamingThem) {
  struct TCase {
    std::wstring Name;
    std::string Shown;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {L"CON", "CON", "Name cannot be extracted on Windows"},
      {L"nul.txt", "nul.txt", "Name cannot be extracted on Windows"},
      {L"ends with a dot.", "ends with a dot.", "Name cannot be extracted on Windows"},
      {L"ends with a space ", "ends with a space ", "Name cannot be extracted on Windows"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Shown);
    RemoveTree(Long(FRoot / "out"));
    fs::create_directories(FRoot / "out");
    // Made and removed through the wide path: std::filesystem cannot convert a lone surrogate.
    const std::wstring odd = Long(Source() / "sub") + L"\\" + c.Name;
    const HANDLE made = ::CreateFileW(odd.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE) << ::GetLastError();
    ::CloseHandle(made);
    const TProgramRun run = Pack();
    ::DeleteFileW(odd.c_str());
    EXPECT_EQ(run.Status, 1u) << run.Error;
    EXPECT_NE(run.Error.find(c.Message), std::string::npos) << run.Error;
    EXPECT_NE(run.Error.find(c.Shown), std::string::npos) << run.Error;
    EXPECT_TRUE(Names(FRoot / "out").empty());
  }
}

// Archive names Windows would take for another file: a final dot or space (x.z. and x.z are one
// file, and x.z..digests is made from it), a stream of a file (ads.z:stream), a device (COM1.z,
// also with a superscript digit). Refused before anything is written, naming the rule.
TEST_F(ProgramCases, ArchiveNamesWindowsTakesForAnotherAreRefusedBeforeAnythingIsWritten) {
  for (const std::wstring name :
       {L"x.z.", L"x.z ", L"ads.z:stream", L"COM1.z", L"com\u00B9.z", L"LPT\u00B3"}) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    const TProgramRun run =
        RunProgram({L"pack", Source().wstring(), (FRoot / "out").wstring() + L"\\" + name, L"-q"});
    EXPECT_EQ(run.Status, 1u) << run.Error;
    EXPECT_NE(run.Error.find("Name cannot be extracted on Windows"), std::string::npos) << run.Error;
    EXPECT_TRUE(Names(FRoot / "out").empty());
  }
}

// A folder tree deeper than MAX_PATH packs and lists, its paths given with "\" or with "/".
TEST_F(ProgramCases, PathsPastMaxPathWithEitherSeparatorPackAndList) {
  fs::path deep = FRoot;
  while (deep.wstring().size() < 300) deep /= L"a-folder-name-of-some-length";
  for (fs::path made = FRoot; made != deep;) {
    made /= *deep.lexically_relative(made).begin();
    ASSERT_TRUE(::CreateDirectoryW(Long(made).c_str(), nullptr)) << ::GetLastError();
  }
  ASSERT_TRUE(::CreateDirectoryW(Long(deep / "files").c_str(), nullptr));
  Write(deep / "files" / "deepest.txt", "down here");
  for (const bool forward : {false, true}) {
    SCOPED_TRACE(forward ? "/" : "\\");
    const auto given = [forward](const fs::path& path) {
      std::wstring text = path.wstring();
      if (forward)
        for (wchar_t& c : text)
          if (c == L'\\') c = L'/';
      return text;
    };
    const fs::path archive = deep / (forward ? "forward.7z" : "backward.7z");
    const TProgramRun pack = RunProgram({L"pack", given(deep / "files"), given(archive), L"-q"});
    EXPECT_EQ(pack.Status, 0u) << pack.Error;
    const TProgramRun list = RunProgram({L"list", given(archive)});
    EXPECT_EQ(list.Status, 0u) << list.Error;
    EXPECT_NE(list.Output.find("deepest.txt"), std::string::npos) << list.Output;
  }
}

// A symbolic link made here, or false where the system makes none: wine 8's CreateSymbolicLinkW
// reports success and makes nothing, and it shows a Linux link as the file it leads to. (Wine 8
// cannot make junctions either: FSCTL_SET_REPARSE_POINT fails.)
bool MakeLink(const fs::path& link, const std::wstring& target, bool folder) {
  const DWORD flags =
      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  if (!::CreateSymbolicLinkW(Long(link).c_str(), target.c_str(), flags)) return false;
  const DWORD attributes = ::GetFileAttributesW(Long(link).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Links in the folder packed: one that leads outside it fails the pack unless outside links are
// followed, one that stays inside packs, and one that leads back to a folder above is refused.
TEST_F(ProgramCases, SymbolicLinksOutsideInsideAndInALoop) {
  struct TCase {
    const wchar_t* Link;
    const wchar_t* Target;
    bool Folder;
    std::vector<std::wstring> Options;
    DWORD Status;
    const char* Message;
  };
  const std::vector<TCase> cases = {
      {L"outside.txt", L"..\\outside.txt", false, {}, 1, "Link leads outside the folder"},
      {L"outside.txt", L"..\\outside.txt", false, {L"--follow-outside-links"}, 0, ""},
      {L"inside.txt", L"readme.txt", false, {}, 0, ""},
      {L"sub\\loop", L"..", true, {}, 1, "Folder reached again through a link"},
  };
  Write(FRoot / "outside.txt", "outside");
  if (!MakeLink(FRoot / "probe-link", L"outside.txt", false))
    GTEST_SKIP() << "this system makes no symbolic links";
  for (const TCase& c : cases) {
    SCOPED_TRACE(fs::path(c.Link).string() + (c.Options.empty() ? "" : " followed"));
    const fs::path link = Source() / c.Link;
    ASSERT_TRUE(MakeLink(link, c.Target, c.Folder));
    const TProgramRun run = Pack(c.Options);
    if (c.Folder)
      ::RemoveDirectoryW(Long(link).c_str());
    else
      ::DeleteFileW(Long(link).c_str());
    EXPECT_EQ(run.Status, c.Status) << run.Error;
    EXPECT_NE(run.Error.find(c.Message), std::string::npos) << run.Error;
  }
}

}  // namespace
