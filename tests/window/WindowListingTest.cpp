// The window's listing of a packed archive: columns that fit and grow with the window, paths
// elided in the middle with the whole path as tip, and the time texts of each locale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLocale>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTest>
#include <string>

#include "FrmMain.h"
#include "TestSupport.h"
#include "WindowFixture.h"

namespace {

// The listing's columns after the first pack of a window, listing deep paths and more rows than
// the listing shows (a vertical scroll bar), in the C locale (a long date), the American one and
// the Chinese one: nothing but the path is cut, there is no horizontal scroll bar, the path takes
// what is left, and a larger window gives the listing the room while the layout keeps its
// positions at the stored size.
TEST_F(Window, ColumnsFitTheListingThePathTakesWhatIsLeftAndTheListingGrowsWithTheWindow) {
  std::string deep = source;
  for (int level = 0; level < 6; ++level) deep += "/folder-at-level-" + std::to_string(level);
  MakeDirs(deep);
  WriteFile(deep + "/the-file-name.txt", "x");
  MakeDirs(source + "/many");
  for (int f = 0; f < 30; ++f) WriteFile(source + "/many/file-" + std::to_string(f) + ".dat", "x");
  const QLocale before;
  for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                QLocale(QLocale::Chinese, QLocale::China)}) {
    SCOPED_TRACE(locale.name().toStdString());
    QLocale::setDefault(locale);
    TFormMain window;
    window.WarningBox = [this](const QString& text, const QString& title) { warnings << title + "|" + text; };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.RzButtonEdit1->setText(QString::fromStdString(source));
    window.RzButtonEdit2->setText(QString::fromStdString(dir / "deep.z"));
    window.btn1->click();
    ASSERT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    QTreeWidget* list = window.ListView1;
    ASSERT_EQ(list->topLevelItemCount(), 38);
    QApplication::processEvents();  // the view lays its rows out: the vertical scroll bar appears
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    auto expectFitted = [&] {
      int others = 0;
      for (int c = 1; c < 5; ++c) {
        EXPECT_GE(list->columnWidth(c), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c))
            << "column " << c << " cuts its texts";
        EXPECT_GE(list->columnWidth(c), list->header()->sectionSizeHint(c))
            << "column " << c << " cuts its header";
        others += list->columnWidth(c);
      }
      EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
      EXPECT_EQ(list->columnWidth(0), list->viewport()->width() - others) << "the path takes what is left";
    };
    expectFitted();
    const int pathWidth = list->columnWidth(0);
    EXPECT_GT(pathWidth, 130);

    const QPoint label3 = window.Label3->pos();  // its middle where the layout has it
    EXPECT_NEAR(window.Label3->geometry().center().y(), 396 + 6, 1);
    window.resize(900, 600);
    QApplication::processEvents();
    EXPECT_EQ(list->geometry(), QRect(8, 107, 585 + 298, 223 + 179));
    EXPECT_EQ(window.ProgressBar1->geometry(), QRect(79, 390 + 179, 513 + 298, 25));
    EXPECT_EQ(window.Label3->pos(), label3 + QPoint(0, 179));
    EXPECT_EQ(window.btn1->geometry().topLeft(), QPoint(510 + 298, 14));
    EXPECT_EQ(window.RzButtonEdit2->width(), 403 + 298);
    EXPECT_EQ(window.Label7->geometry(), QRect(12, 75, 469, 26)) << "the note stays";
    expectFitted();
    EXPECT_EQ(list->columnWidth(0), pathWidth + 298);

    window.resize(602, 421);
    QApplication::processEvents();
    EXPECT_EQ(list->geometry(), QRect(8, 107, 585, 223));
    EXPECT_EQ(window.ProgressBar1->geometry(), QRect(79, 390, 513, 25));
    EXPECT_EQ(list->columnWidth(0), pathWidth);
  }
  QLocale::setDefault(before);
}

TEST_F(Window, TheListingShowsPathsWithSlashesElidedInTheMiddleWithTheWholePathAsTip) {
  const std::string deep = "a-rather-long-folder-name/another-long-folder-name/and-one-more-folder";
  MakeDirs(source + "/" + deep);
  WriteFile(source + "/" + deep + "/the-file-name.txt", "x");
  form->RzButtonEdit1->setText(QString::fromStdString(source));
  form->RzButtonEdit2->setText(QString::fromStdString(dir / "patch.z"));
  form->btn1->click();
  QTreeWidgetItem* row = nullptr;
  for (int i = 0; i < form->ListView1->topLevelItemCount(); ++i)
    if (form->ListView1->topLevelItem(i)->text(0).endsWith("the-file-name.txt"))
      row = form->ListView1->topLevelItem(i);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(0).toStdString(), deep + "/the-file-name.txt");
  EXPECT_EQ(row->toolTip(0), row->text(0));
  // The path column elides in the middle.
  struct Exposed : TElideMiddleDelegate {
    using TElideMiddleDelegate::initStyleOption;
  };
  ASSERT_NE(dynamic_cast<TElideMiddleDelegate*>(form->ListView1->itemDelegateForColumn(0)), nullptr);
  EXPECT_EQ(form->ListView1->itemDelegateForColumn(4), nullptr) << "the other columns elide as usual";
  Exposed delegate;
  QStyleOptionViewItem option;
  delegate.initStyleOption(&option, form->ListView1->model()->index(0, 0));
  EXPECT_EQ(option.textElideMode, Qt::ElideMiddle);

  const QString label = QString::fromStdString(source + "/" + deep + "/" + deep + "/the-file-name.txt");
  form->SetCurrentFileText(label.toStdString());
  EXPECT_TRUE(form->Label1->text().endsWith("the-file-name.txt")) << form->Label1->text().toStdString();
  EXPECT_TRUE(form->Label1->text().contains(QChar(0x2026))) << "elided in the middle";
  EXPECT_EQ(form->Label1->toolTip(), label);
}

TEST(DateTimeText, ShortDateLongTimeAndMidnightWithoutTime) {
  QLocale c = QLocale::c();
  EXPECT_EQ(DefaultDateTimeText(45244.0, c).toStdString(),
            c.toString(QDate(2023, 11, 14), QLocale::ShortFormat).toStdString());
  QString withTime = DefaultDateTimeText(45244.5 + 1.0 / 86400, c);
  EXPECT_TRUE(withTime.endsWith("12:00:01")) << withTime.toStdString();
  QString chinese = DefaultDateTimeText(45244.25, QLocale(QLocale::Chinese, QLocale::China));
  EXPECT_TRUE(chinese.startsWith("2023/11/14")) << chinese.toStdString();
  EXPECT_TRUE(chinese.contains("06:00:00")) << chinese.toStdString();
}

// The listing's time texts: a time within the second just shown reads the same, any other second
// its own; a listing in another locale starts afresh.
TEST_F(Window, EachListedTimeShowsItsOwnSecond) {
  form->setLocale(QLocale::c());
  const double noon = 45244.5, second = 1.0 / 86400;
  const struct {
    double time;
    const char* ends;
  } cases[] = {
      {noon + 0.2 * second, "12:00:00"}, {noon + 0.7 * second, "12:00:00"}, {noon + second, "12:00:01"},
      {noon - 0.5 * second, "11:59:59"}, {noon + second, "12:00:01"},       {noon + 1.0 + second, "12:00:01"},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromStdString(form->DateTimeText(c.time));
    EXPECT_EQ(text, DefaultDateTimeText(c.time, QLocale::c())) << c.time;
    EXPECT_TRUE(text.endsWith(c.ends)) << text.toStdString();
  }
  form->setLocale(QLocale(QLocale::Chinese, QLocale::China));
  form->ClearListing();
  EXPECT_TRUE(QString::fromStdString(form->DateTimeText(noon + 1.0 + second)).startsWith("2023/11/15"));
}

}  // namespace
