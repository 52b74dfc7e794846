// Packs a folder through the real window and saves a picture of it:
//   window_screenshot <folder> <archive> <picture.png>
// or saves its settings dialog, opened with example values:
//   window_screenshot --settings <picture.png>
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
  TFormMain form;
  if (argc == 3 && QString::fromLocal8Bit(argv[1]) == "--settings") {
    TSettingsDialog dialog(
        {"/home/运维/密钥/release.key", "/srv/发布/1.3/完整包.z", "/srv/发布/1.3/manifest.json"}, &form);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog)) return 1;
    QTest::qWait(300);
    return dialog.grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
  }
  if (argc < 4) return 2;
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
