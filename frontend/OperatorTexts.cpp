#include "OperatorTexts.h"

#include <QFile>

#include "DisplayPath.h"
#include "Messages.h"

QString FailureText(const TSevenZip& zip, const TJobOutcome& outcome) {
  QString text;
  WideString file = zip.SZFileName;
  if (outcome.Raised) {
    text = QString::fromUtf8(kMessages[kErrCouldNotCreateFile]);
  } else if (zip.ErrCode != 0) {
    text = QString::fromUtf8(kMessages[zip.ErrCode]);
    if (zip.ErrCode == kErrNoFilesToAdd) file = outcome.SourceFolder;
    // An entry that could not be packed, or the item or file that failed the check.
    else if (!outcome.MessageName.empty())
      file = outcome.MessageName;
  } else {
    text = QStringLiteral("7-Zip 0x") +
           QString::number(uint32_t(outcome.Result), 16).toUpper().rightJustified(8, u'0');
  }
  text += "\n" + ShownPath(file);
  // The file the library stopped on: the one a read failed on, else the one it started last.
  const WideString& current = !zip.LastErrorFile.empty() ? zip.LastErrorFile : outcome.LastAddedFile;
  if (!outcome.Raised && zip.ErrCode == 0 && !current.empty())
    text += "\n" + QStringLiteral("当前文件: ") + ShownPath(current);
  if (zip.LastError != 0) text += "\n" + QString::fromLocal8Bit(TSevenZip::SystemErrorText(zip.LastError));
  return text;
}

QString ShownPath(const WideString& path) {
  return QString::fromStdString(DisplayPath(path));
}

WideString ComponentPath(const QString& path) {
  return TSevenZip::PathFromSystem(QFile::encodeName(path).toStdString());
}

QString CrcText(int64_t crc) {
  return QString::number(crc, 16).toUpper().rightJustified(8, u'0');
}
