// The window's two fields: their pickers, by mouse and by keyboard, the archive's extension the save
// dialog forces, folders and files dropped on them, and the fields a new run restores.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QTest>
#include <string>

#include "FrmMain.h"
#include "TestSupport.h"
#include "WindowFixture.h"

namespace {

// The "..." pickers without a mouse: Space on the button Tab reached, or Alt+Down or F4 in the field.
TEST_F(Window, ThePickersAreReachedByTheKeyboard) {
  // The pickers are replaced by counters that choose nothing, so the fields stay as they are.
  int folderPicks = 0, savePicks = 0;
  form->SelectFolder = [&](const QString&, const QString&) { return ++folderPicks, QString(); };
  form->ExecuteSaveDialog = [&](TSaveDialog&) { return ++savePicks, false; };
  ShowActive();
  form->RzButtonEdit1->setFocus();
  // Tab from the source field reaches its picker button, and Space presses it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_EQ(folderPicks, 1);
  // Alt+Down opens the source field's picker and F4 the archive field's; each is one more pick.
  QTest::keyClick(form->RzButtonEdit1, Qt::Key_Down, Qt::AltModifier);
  QTest::keyClick(form->RzButtonEdit2, Qt::Key_F4);
  EXPECT_EQ(folderPicks, 2);
  EXPECT_EQ(savePicks, 1);
  QTest::keyClick(form->RzButtonEdit2, Qt::Key_Down);
  EXPECT_EQ(savePicks, 1) << "Down alone is the field's own";
}

TEST_F(Window, SaveDialogForcesTheArchiveExtension) {
  struct Case {
    const char* chosen;
    const char* field;
  };
  // Only an exact lower-case .z is kept; any other ending, .Z or .7z included, gets .z appended,
  // and dots in folder names or a Windows path's backslashes are no extension.
  const Case cases[] = {
      {"/srv/patch", "/srv/patch.z"},           {"/srv/patch.z", "/srv/patch.z"},
      {"/srv/patch.Z", "/srv/patch.Z.z"},       {"/srv/patch.7z", "/srv/patch.7z.z"},
      {"/srv/v1.2/patch", "/srv/v1.2/patch.z"}, {"C:\\a.b\\patch", "C:\\a.b\\patch.z"},
  };
  for (const Case& c : cases) {
    form->ExecuteSaveDialog = [&](TSaveDialog& d) {
      d.FileName = c.chosen;
      return true;
    };
    form->RzButtonEdit2->Button()->click();
    EXPECT_EQ(form->RzButtonEdit2->text().toStdString(), c.field);
  }
  // A cancel keeps the last case's text.
  form->ExecuteSaveDialog = [](TSaveDialog&) { return false; };
  form->RzButtonEdit2->Button()->click();
  EXPECT_EQ(form->RzButtonEdit2->text(), "C:\\a.b\\patch.z") << "a cancelled dialog leaves the field";
}

TEST_F(Window, SaveDialogOpensAtTheArchiveFieldsFolderAndName) {
  QStringList opened;
  form->ExecuteSaveDialog = [&](TSaveDialog& d) {
    opened << d.FileName;
    d.FileName = "/srv/chosen/patch-2.0.z";
    return true;
  };
  form->RzButtonEdit2->setText("/srv/releases/patch-2.1.z");
  form->RzButtonEdit2->Button()->click();
  // With the field emptied, the dialog opens at the name chosen in the click before.
  form->RzButtonEdit2->clear();
  form->RzButtonEdit2->Button()->click();
  EXPECT_EQ(opened, (QStringList{"/srv/releases/patch-2.1.z", "/srv/chosen/patch-2.0.z"}))
      << "an empty field opens at the name chosen last";
}

TEST_F(Window, FolderPickerOpensOnTheTypedFolderAndACancelLeavesTheField) {
  QString title, initial;
  QString answer;
  form->SelectFolder = [&](const QString& t, const QString& i) {
    title = t, initial = i;
    return answer;
  };
  // An empty answer from the picker leaves the empty field as it was.
  form->RzButtonEdit1->Button()->click();
  EXPECT_EQ(form->RzButtonEdit1->text(), "");
  EXPECT_EQ(title, "请选择帐号路径");
  form->RzButtonEdit1->setText("/srv/typed");
  answer = "/srv/chosen";
  form->RzButtonEdit1->Button()->click();
  // The picker opens on the typed text, and the chosen folder replaces it.
  EXPECT_EQ(initial, "/srv/typed");
  EXPECT_EQ(form->RzButtonEdit1->text(), "/srv/chosen");
}

TEST_F(Window, TheFieldsOfTheLastRunAreRestoredEvenForAFolderThatIsGone) {
  form->RzButtonEdit1->setText(QString::fromStdString(dir / "gone"));
  form->RzButtonEdit2->setText(QString::fromStdString(dir / "patch.z"));
  // Closing the form writes its fields to the config file under XDG_CONFIG_HOME, which a new form
  // reads back even for a folder that does not exist.
  form->close();  // the first run ends
  EXPECT_TRUE(FileExists(std::string(qgetenv("XDG_CONFIG_HOME")) + "/patchpacker/patchpacker.conf"));
  TFormMain second;
  EXPECT_EQ(second.RzButtonEdit1->text().toStdString(), dir / "gone");
  EXPECT_EQ(second.RzButtonEdit2->text().toStdString(), dir / "patch.z");
}

TEST_F(Window, DroppedFoldersFillTheSourceFieldAndFilesDroppedOnTheArchiveFieldFillIt) {
  WriteFile(dir / "old.z", "x");
  WriteFile(dir / "notes.txt", "x");
  // Sends an enter and a drop event to the form itself at a point over the target widget, so the
  // form decides by position; returns whether the drop was accepted.
  auto drop = [&](const std::string& path, QWidget* onto) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    const QPointF at = onto->mapTo(form.get(), QPointF(5, 5));
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &dropped);
    return dropped.isAccepted();
  };
  struct Case {
    std::string path;
    QWidget* onto;
    bool accepted;
    std::string source, archive;  // the fields afterwards
  };
  // A folder fills the source field wherever it lands, even on the archive field. A file fills the
  // archive field only when dropped there, with .z appended unless it ends in .z. Elsewhere it is
  // refused, and both fields keep their texts.
  const Case cases[] = {
      {source, form->RzButtonEdit1, true, source, ""},
      {dir.Path(), form->ListView1, true, dir.Path(), ""},  // anywhere on the window
      {dir / "old.z", form->RzButtonEdit2, true, dir.Path(), dir / "old.z"},
      {dir / "notes.txt", form->RzButtonEdit2, true, dir.Path(), dir / "notes.txt.z"},
      {dir / "notes.txt", form->RzButtonEdit1, false, dir.Path(),
       dir / "notes.txt.z"},  // a file is no source
      {source, form->RzButtonEdit2, true, source, dir / "notes.txt.z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drop(c.path, c.onto), c.accepted) << c.path;
    EXPECT_EQ(form->RzButtonEdit1->text().toStdString(), c.source) << c.path;
    EXPECT_EQ(form->RzButtonEdit2->text().toStdString(), c.archive) << c.path;
  }
}

}  // namespace
