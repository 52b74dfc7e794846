#include "ProgressDisplay.h"

using namespace std::placeholders;

void TProgressDisplay::SevenZip1Addfile(TObject*, const WideString& Filename, int64_t Filesize) {
  LastAddedFile = Filename;
  FWindow.SetCurrentFileText(QString::fromStdU16String(Filename));
  FWindow.SetBarPosition(TBar::CurrentFile, 0);
  FWindow.SetBarMaximum(TBar::CurrentFile, Filesize);
}

void TProgressDisplay::SevenZip1PreProgress(TObject*, int64_t MaxProgress) {
  if (MaxProgress > 0) FWindow.SetBarMaximum(TBar::Overall, MaxProgress);
}

void TProgressDisplay::SevenZip1Progress(TObject*, const WideString&, int64_t FilePosArc,
                                         int64_t FilePosFile) {
  FWindow.SetBarPosition(TBar::Overall, FilePosArc);
  FWindow.SetBarPosition(TBar::CurrentFile, FilePosFile);
  FWindow.PumpInput();
}

void TProgressDisplay::SevenZip1Listfile(TObject*, const WideString& Filename, int64_t, int64_t FileSizeU,
                                         int64_t FileSizeP, int64_t Fileattr, int64_t Filecrc,
                                         const WideString&, double FileTime) {
  if (Fileattr == 16) return;  // a plain folder
  FWindow.AddListingRow({QString::fromStdU16String(Filename), QString::number(FileSizeP),
                         QString::number(FileSizeU), CrcText(Filecrc), FWindow.DateTimeText(FileTime)});
}

void TProgressDisplay::SevenZip1ExtractOverwrite(TObject*, const WideString&, bool& DoOverwrite) {
  DoOverwrite = true;
}

bool TProgressDisplay::Bind(TSevenZip& zip, const std::string& event, const std::string& handler) {
  if (event == "OnListfile" && handler == "SevenZip1Listfile")
    zip.OnListfile =
        std::bind(&TProgressDisplay::SevenZip1Listfile, this, _1, _2, _3, _4, _5, _6, _7, _8, _9);
  else if (event == "OnAddfile" && handler == "SevenZip1Addfile")
    zip.OnAddfile = std::bind(&TProgressDisplay::SevenZip1Addfile, this, _1, _2, _3);
  else if (event == "OnProgress" && handler == "SevenZip1Progress")
    zip.OnProgress = std::bind(&TProgressDisplay::SevenZip1Progress, this, _1, _2, _3, _4);
  else if (event == "OnPreProgress" && handler == "SevenZip1PreProgress")
    zip.OnPreProgress = std::bind(&TProgressDisplay::SevenZip1PreProgress, this, _1, _2);
  else if (event == "OnExtractOverwrite" && handler == "SevenZip1ExtractOverwrite")
    zip.OnExtractOverwrite = std::bind(&TProgressDisplay::SevenZip1ExtractOverwrite, this, _1, _2, _3);
  else
    return false;
  return true;
}

QString CrcText(int64_t crc) {
  return QString::number(crc, 16).toUpper().rightJustified(8, u'0');
}
