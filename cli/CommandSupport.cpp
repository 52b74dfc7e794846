#include "CommandSupport.h"

#include <QDir>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "OperatorTexts.h"
#include "ProcessConsole.h"
#include "SevenZip.h"
#include "StandardInput.h"
#include "StoredSettings.h"

void PrintError(const QString& text) {
  QString line = text;
  line.replace(u'\n', QStringLiteral(": "));
  std::fprintf(stderr, "patchpacker: %s\n", qPrintable(line));
}

std::string LinePath(const WideString& path, TBackslash backslash) {
  std::string out;
  for (char c : ShownPath(path).toUtf8()) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' && backslash == TBackslash::Escaped)
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (u < 0x20 || u == 0x7F) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", u);
      out += octal;
    } else
      out += c;
  }
  return out;
}

int UsageError(const QString& text) {
  PrintError(text);
  std::fprintf(stderr, "Try 'patchpacker --help'.\n");
  return kExitUsage;
}

std::unique_ptr<TSevenZip> MakeComponent() {
  auto zip = std::make_unique<TSevenZip>(nullptr);
  ApplyStoredSettings(*zip, StoredSettingsText(), [](TSevenZip&, const std::string&, const std::string&) {
    return true;  // the window's handlers: the command line sets its own
  });
  return zip;
}

int FinishStandardOutput(int status) {
  const bool flushed = std::fflush(stdout) == 0;
  const int err = errno;
  if (flushed && !std::ferror(stdout)) return status;
  PrintError("cannot write to standard output: " +
             QString::fromLocal8Bit(std::strerror(flushed ? EIO : err)));
  return status == kExitSuccess || status == kExitUnchanged ? kExitFailure : status;
}

bool TArchiveInput::Open(const QString& given) {
  Given = given;
  Path = given;
  if (given != QStringLiteral("-")) return true;
  Copy = std::make_shared<TStandardInputCopy>();
  if (Copy->Error() == ENOSPC) {
    PrintError(QStringLiteral("cannot read standard input: its copy in %1 was stopped to keep %2% of that "
                              "file system free (at most %3 MiB); give the archive's name instead of -, "
                              "or set TMPDIR to a folder with more room")
                   .arg(QDir::tempPath())
                   .arg(platform::kStandardInputReservePercent)
                   .arg(platform::kMaxStandardInputReserve >> 20));
    return false;
  }
  if (Copy->Error() != 0) {
    PrintError("cannot read standard input: " + QString::fromLocal8Bit(std::strerror(Copy->Error())));
    return false;
  }
  Path = QString::fromStdString(Copy->Path());
  return true;
}
