// The real window while a job runs: its fields and their browse buttons take no input and a drop
// is refused; afterwards all of it works again. Also what a drag entering the window may bring.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QSettings>
#include <QUrl>

#include "FrmMain.h"
#include "TestSupport.h"

namespace {

class WindowState : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings(QStringLiteral("patchpacker"), QStringLiteral("patchpacker")).clear();
    form = std::make_unique<TFormMain>();
    form->WarningBox = [this](const QString& text, const QString&) { warnings << text; };
    form->SelectFolder = [this](const QString&, const QString&) {
      ++pickerOpened;
      return QString::fromStdString(dir.Path());
    };
    form->ExecuteSaveDialog = [this](TSaveDialog& d) {
      ++pickerOpened;
      d.FileName = QString::fromStdString(dir / "picked.z");
      return true;
    };
    source = dir / "patch";
    MakePatchTree(source);
  }
  // Sends a drag entering the window, or a drop on it, carrying data at a point of `onto`;
  // whether the window took it.
  bool DragEnter(const QMimeData& data, QWidget* onto) {
    QDragEnterEvent enter(onto->mapTo(form.get(), QPoint(5, 5)), Qt::CopyAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(form.get(), &enter);
    return enter.isAccepted();
  }
  // A drop comes after its drag entered, as a desktop delivers it.
  bool Drop(const QMimeData& data, QWidget* onto) {
    DragEnter(data, onto);
    QDropEvent dropped(onto->mapTo(form.get(), QPointF(5, 5)), Qt::CopyAction, &data, Qt::LeftButton,
                       Qt::NoModifier);
    dropped.setAccepted(false);
    QApplication::sendEvent(form.get(), &dropped);
    return dropped.isAccepted();
  }
  static std::unique_ptr<QMimeData> Urls(const std::string& path) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    return data;
  }
  TempDir dir;
  std::string source;
  std::unique_ptr<TFormMain> form;
  QStringList warnings;
  int pickerOpened = 0;
};

TEST_F(WindowState, DuringAJobTheFieldsAndPickersTakeNoInputAndADropIsRefused) {
  const QString folder = QString::fromStdString(source), archive = QString::fromStdString(dir / "patch.z");
  form->RzButtonEdit1->setText(folder);
  form->RzButtonEdit2->setText(archive);
  QWidget* const inputs[] = {form->RzButtonEdit1, form->RzButtonEdit1->Button(), form->RzButtonEdit2,
                             form->RzButtonEdit2->Button()};
  bool checked = false;
  auto bound = form->SevenZip1->OnProgress;
  form->SevenZip1->OnProgress = [&](TObject* s, const WideString& n, int64_t a, int64_t f) {
    if (!checked) {
      checked = true;
      for (QWidget* w : inputs) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
      form->RzButtonEdit1->Button()->click();  // a click that lands anyway opens nothing
      form->RzButtonEdit2->Button()->click();
      auto other = Urls(dir.Path());
      EXPECT_FALSE(DragEnter(*other, form->ListView1));
      EXPECT_FALSE(Drop(*other, form->RzButtonEdit1));
      EXPECT_FALSE(Drop(*Urls(dir / "other.z"), form->RzButtonEdit2));
      EXPECT_EQ(form->RzButtonEdit1->text(), folder);
      EXPECT_EQ(form->RzButtonEdit2->text(), archive);
    }
    bound(s, n, a, f);
  };
  form->btn1->click();
  ASSERT_TRUE(checked);
  EXPECT_EQ(pickerOpened, 0);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
  EXPECT_EQ(form->ListView1->topLevelItemCount(), 7);

  // The job over, every input works again.
  for (QWidget* w : inputs) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  form->RzButtonEdit1->Button()->click();
  form->RzButtonEdit2->Button()->click();
  EXPECT_EQ(pickerOpened, 2);
  EXPECT_TRUE(Drop(*Urls(source), form->ListView1));
  EXPECT_EQ(form->RzButtonEdit1->text(), folder);
}

TEST_F(WindowState, ADragEnteringTheWindowIsTakenOnlyWhenItCarriesLocalPaths) {
  QMimeData text;
  text.setText(QString::fromStdString(source));
  QMimeData remote;
  remote.setUrls({QUrl(QStringLiteral("https://example.com/patch.z"))});
  struct Case {
    const char* what;
    const QMimeData* data;
    bool taken;
  };
  auto folder = Urls(source);
  auto file = Urls(dir / "old.z");
  const Case cases[] = {
      {"a folder", folder.get(), true},
      {"a file (it may yet land on the archive field)", file.get(), true},
      {"plain text", &text, false},
  };
  for (const Case& c : cases) EXPECT_EQ(DragEnter(*c.data, form->ListView1), c.taken) << c.what;
  // A link to elsewhere may enter but fills nothing when it lands.
  DragEnter(remote, form->RzButtonEdit1);
  EXPECT_FALSE(Drop(remote, form->RzButtonEdit1));
  EXPECT_EQ(form->RzButtonEdit1->text(), "");
}

}  // namespace
