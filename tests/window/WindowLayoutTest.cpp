// The window as its layout and start-up make it: its size, fonts, tab order and the settings it
// applies, a current file's name drawn whole, and Qt's own dialog texts in the desktop's language.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLocale>
#include <QTest>

#include "FrmMain.h"
#include "Startup.h"
#include "TestSupport.h"
#include "WindowFixture.h"

namespace {

// Each value below is one that the stored layout (resources/FrmMain.ui) or the window's start-up
// must give and the operator sees: the checks catch a layout property lost or mistyped in the .ui
// file, or a property of the layout that start-up no longer applies (sizes, fonts, colour, column
// widths and the dialog's texts are applied by code from the layout's dynamic properties).
TEST_F(Window, LayoutHasItsStoredSizeTabOrderFontsIconAndSettingsTheWindowApplies) {
  EXPECT_EQ(form->windowTitle(), "登陆器补丁打包工具");
  EXPECT_EQ(form->size(), QSize(602, 421));
  EXPECT_EQ(form->minimumSize(), QSize(602, 421)) << "the stored size is the smallest";
  EXPECT_GT(form->maximumSize().width(), 602);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form->windowIcon().availableSizes().contains(QSize(48, 48))) << "the program's own icon";
  EXPECT_EQ(form->font().pixelSize(), 11);
  EXPECT_EQ(form->font().family(), "Tahoma");
  // Behind Tahoma, an installed font with Chinese glyphs, named, before the system's fallback.
  bool chineseInstalled = false;
  for (const QString& family : QFontDatabase::families(QFontDatabase::SimplifiedChinese))
    chineseInstalled = chineseInstalled || !QFontDatabase::isPrivateFamily(family);
  if (chineseInstalled) {
    ASSERT_EQ(form->font().families().size(), 2) << form->font().families().join(",").toStdString();
    EXPECT_TRUE(
        QFontDatabase::writingSystems(form->font().families()[1]).contains(QFontDatabase::SimplifiedChinese));
  }
  EXPECT_EQ(form->Label7->font().pixelSize(), 13);
  EXPECT_EQ(form->Label7->font().family(), "SimSun");
  // Where SimSun is missing, a Song (Ming) style font stands in when one is installed (the
  // set-up installs AR PL UMing), and both lines of the note fit the layout's height.
  if (QFontDatabase::families().contains(QStringLiteral("AR PL UMing CN"))) {
    const QString used = QFontInfo(form->Label7->font()).family();
    EXPECT_TRUE(used.contains("UMing")) << used.toStdString();
  }
  const QRect needed = form->Label7->fontMetrics().boundingRect(QRect(0, 0, form->Label7->width(), 1000),
                                                                Qt::TextWordWrap, form->Label7->text());
  EXPECT_LE(needed.height(), form->Label7->height());
  EXPECT_LE(needed.width(), form->Label7->width());
  EXPECT_NE(form->Label7->styleSheet().indexOf("#ff0000"), -1);
  EXPECT_EQ(form->RzButtonEdit1->buttonWidth(), 15);
  EXPECT_EQ(form->SaveDialog1.Title, "请选择要保存的压缩包名称");
  EXPECT_EQ(form->SaveDialog1.Filter, "7z压缩包(z)|*.z");

  // Column widths come from a property of the layout that the window applies.
  QTreeWidget* list = form->ListView1;
  const int widths[] = {130, 100, 100, 80, 120};
  ASSERT_EQ(list->columnCount(), 5);
  for (int c = 0; c < 5; ++c) EXPECT_EQ(list->columnWidth(c), widths[c]);

  ShowActive();
  // Each "..." picker after its field; the settings button, added to the layout, after Exit.
  QWidget* order[] = {form->RzButtonEdit1,  form->RzButtonEdit1->Button(),
                      form->RzButtonEdit2,  form->RzButtonEdit2->Button(),
                      form->btn1,           form->Button1,
                      form->ButtonSettings, form->ListView1,
                      form->ProgressBar2,   form->ProgressBar1,
                      form->RzButtonEdit1};
  order[0]->setFocus();
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), order[i + 1]) << "after " << order[i]->objectName().toStdString();
  }

  // The stored settings reached the component.
  EXPECT_EQ(form->SevenZip1->LZMACompressStrength, TCompressStrength::MAXIMUM);
  EXPECT_TRUE(form->SevenZip1->AddOptions.Has(AddOptsEnum::AddRecurseDirs));
  EXPECT_TRUE(form->SevenZip1->OnListfile);
  EXPECT_FALSE(form->SevenZip1->OnMessage);
}

// The current file's name shows every character: an underscore, drawn below the baseline, is not
// cut off by the label's height, whichever of the window's fonts draws the line (a line of the
// Chinese ones behind the layout's is taller): the label holds a whole line, and the ink of a name
// with an underscore stays clear of its edges.
TEST_F(Window, TheCurrentFileLabelShowsUnderscoresWhole) {
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QLabel* label = form->Label1;
  for (const QString& family : label->font().families()) {
    QFont font = label->font();
    font.setFamilies({family});
    EXPECT_GE(label->height(), QFontMetrics(font).height()) << family.toStdString();
  }
  form->SetCurrentFileText(std::string());
  const QImage empty = label->grab().toImage();
  for (const char* name : {"资源包_3.pak", "patch_3.pak"}) {
    form->SetCurrentFileText(name);
    const QImage shown = label->grab().toImage();
    int top = shown.height(), bottom = -1;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x)
        if (shown.pixel(x, y) != empty.pixel(x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
    EXPECT_GT(top, 0) << name << ": its ink meets the label's top edge";
    EXPECT_LT(bottom, shown.height() - 1) << name << ": its ink meets the label's bottom edge";
  }
}

TEST(Translations, AChineseDesktopGetsQtsOwnDialogTextsInChinese) {
  const char* source = "Look in:";
  ASSERT_TRUE(
      InstallQtTranslations(*QCoreApplication::instance(), QLocale(QLocale::Chinese, QLocale::China)));
  const QString text = QCoreApplication::translate("QFileDialog", source);
  EXPECT_NE(text, QString::fromLatin1(source));
  EXPECT_FALSE(InstallQtTranslations(*QCoreApplication::instance(), QLocale(QLocale::Swahili)));
}

}  // namespace
