// Drives the real window, for the benchmarks: on the X display named by DISPLAY (Xvfb), or on
// the offscreen platform when there is none:
//   window_run pack <folder> <archive>   packs through the Pack button (progress pump included)
//   window_run list <archive>            lists into the window's listing
// Prints the wall time of the operation and the rows shown.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstring>

#include "FrmMain.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 3) return 2;
  TFormMain form;
  form.WarningBox = [](const QString& text, const QString&) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
  };
  form.show();
  // Counts the progress reports, each of which pumps the window's input.
  long reports = 0;
  auto progress = form.SevenZip1->OnProgress;
  form.SevenZip1->OnProgress = [&](TObject* s, const WideString& n, int64_t a, int64_t f) {
    ++reports;
    progress(s, n, a, f);
  };
  QElapsedTimer timer;
  if (std::strcmp(argv[1], "pack") == 0 && argc > 3) {
    form.RzButtonEdit1->setText(QString::fromLocal8Bit(argv[2]));
    form.RzButtonEdit2->setText(QString::fromLocal8Bit(argv[3]));
    timer.start();
    form.btn1->click();  // pack, verify, publish and list
  } else {
    form.SevenZip1->SZFileName = QString::fromLocal8Bit(argv[2]).toStdU16String();
    timer.start();
    form.ClearListing();
    (void)form.SevenZip1->List();       // the rows drawn are what is measured and printed
    QCoreApplication::processEvents();  // the listing is drawn
  }
  std::printf("seconds=%.3f rows=%d reports=%ld\n", timer.nsecsElapsed() / 1e9,
              form.ListView1->topLevelItemCount(), reports);
  return 0;
}
