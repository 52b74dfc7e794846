// The component's five event handlers of the main window: the current file, the progress
// within it and overall while packing (pumping input so a Cancel click is taken), and one row
// per archive item while listing.
#pragma once

#include "PackingWindow.h"
#include "SevenZip.h"

class TProgressDisplay {
 public:
  explicit TProgressDisplay(IPackingWindow& window) : FWindow(window) {}

  void SevenZip1Addfile(TObject* Sender, const WideString& Filename, int64_t Filesize);
  void SevenZip1PreProgress(TObject* Sender, int64_t MaxProgress);
  void SevenZip1Progress(TObject* Sender, const WideString& Filename, int64_t FilePosArc,
                         int64_t FilePosFile);
  void SevenZip1Listfile(TObject* Sender, const WideString& Filename, int64_t Fileindex, int64_t FileSizeU,
                         int64_t FileSizeP, int64_t Fileattr, int64_t Filecrc, const WideString& Filemethod,
                         double FileTime);
  void SevenZip1ExtractOverwrite(TObject* Sender, const WideString& FileName, bool& DoOverwrite);

  // Assigns the handler named by a stored event binding; false for an unknown pair.
  bool Bind(TSevenZip& zip, const std::string& event, const std::string& handler);

  WideString LastAddedFile;  // the file the library started last, for a failure report

 private:
  IPackingWindow& FWindow;
};

// The CRC column: upper-case hexadecimal, at least eight digits.
QString CrcText(int64_t crc);
