// Packs a folder through the real window and saves a picture of it:
//   window_screenshot <folder> <archive> <picture.png>
// Run under Xvfb (xvfb-run) to see the window as a display shows it. A box the job shows (a
// failure) is saved beside the picture as <picture>.box.png and closed.
#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include "FrmMain.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 4) return 2;
  TFormMain form;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;
  form.RzButtonEdit1->setText(QString::fromLocal8Bit(argv[1]));
  form.RzButtonEdit2->setText(QString::fromLocal8Bit(argv[2]));
  const QString boxPicture = QString::fromLocal8Bit(argv[3]) + ".box.png";
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    QTest::qWait(200);
    box->grab().save(boxPicture);
    box->accept();
  });
  watch.start(100);
  form.btn1->click();
  QTest::qWait(300);
  return form.grab().save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
}
