// TFormMain: the program's only window: the two path fields with their pickers, Pack/Cancel and
// Exit, the note, the archive listing, the current file and the two progress bars, and the
// archive component SevenZip1.
#pragma once

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QWidget>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>

#include "PackingJob.h"
#include "PackingView.h"
#include "ProgressBars.h"
#include "ProgressDisplay.h"
#include "SettingsDialog.h"
#include "SevenZip.h"
#include "WindowDialogs.h"
#include "WindowPacking.h"
#include "ui_FrmMain.h"

// Draws a column's texts elided in the middle: the listing's paths keep their file name in view.
class TElideMiddleDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

class TFormMain : public QWidget, public IPackingView, public Ui::FrmMain {
  Q_OBJECT

 public:
  // Binds the component from the program's resources and applies its stored settings; throws
  // when the library cannot be bound.
  explicit TFormMain(QWidget* parent = nullptr);
  ~TFormMain() override;

  // The dialogs, replaceable so the window's logic runs without an operator.
  std::function<QString(const QString& title, const QString& initialFolder)> SelectFolder;
  std::function<bool(TSaveDialog& dialog)> ExecuteSaveDialog;
  std::function<void(const QString& text, const QString& title)> WarningBox;
  // Asks for the password of a secret key (keyFile) into password; false when declined.
  std::function<bool(const QString& keyFile, TSecretBytes& password)> AskPassword;
  // Shows the settings dialog modally; true when it was confirmed.
  std::function<bool(TSettingsDialog& dialog)> ExecuteSettingsDialog;

  // The component, its display and the job, assembled as for the Win32 window, under the names
  // the form gives them.
  TWindowPacking Packing{*this};
  std::unique_ptr<TSevenZip>& SevenZip1 = Packing.SevenZip1;
  TProgressDisplay& Display = Packing.Display;
  TPackingJob& Job = Packing.Job;
  TSaveDialog SaveDialog1;
  // How the last job ended, in place of the current-file line once a job is over.
  QLabel* LabelOutcome = nullptr;
  // "设置(&S)", below Pack and Exit beside the note: opens the settings dialog.
  QPushButton* ButtonSettings = nullptr;

  // The fields as they were when the window was last used (the shared settings text, in the user's
  // configuration folder), and remembering them.
  void RestoreFields();
  void RememberFields() const;

  // IPackingView: the job's texts are UTF-8, the paths the bytes of their names (QFile::encodeName).
  std::string ButtonCaption() const override { return btn1->text().toStdString(); }
  void SetButtonCaption(const std::string& caption) override {
    btn1->setText(QString::fromStdString(caption));
  }
  std::string SourceFolderText() const override { return PathBytes(RzButtonEdit1->text()); }
  std::string ArchiveNameText() const override { return PathBytes(RzButtonEdit2->text()); }
  void SetInputsEnabled(bool enabled) override;
  void ShowWarning(const std::string& text, const std::string& title) override {
    WarningBox(QString::fromStdString(text), QString::fromStdString(title));
  }
  // Through WarningBox: the text, then the detail for a report.
  void ShowFailure(const std::string& text, const std::string& title, const std::string& detail) override;
  void ShowOutcome(const std::string& text) override { ShowOutcomeText(QString::fromStdString(text)); }
  void ClearListing() override {
    ListView1->clear();
    FShownSecond = std::numeric_limits<qint64>::min();  // the locale may have changed since
  }
  void AddListingRow(const std::vector<std::string>& texts) override;
  void SetCurrentFileText(const std::string& text) override;
  void SetBarMaximum(TBar bar, int64_t maximum) override;
  void SetBarPosition(TBar bar, int64_t position) override;
  void PumpInput() override;
  std::string DateTimeText(double dateTime) const override;
  // In the window's locale, as Qt writes sizes.
  std::string SizeText(int64_t bytes) const override;
  // The setting SigningKey: the secret key file that signs what the window publishes.
  std::string SigningKeyFile() const override;
  // The setting ReuseArchive: the previous archive whose unchanged files a pack keeps.
  std::string ReuseArchiveFile() const override;
  // The setting SinceRelease: the previous release a patch is made against.
  std::string SinceReleasePath() const override;
  bool AskKeyPassword(const std::string& keyFile, TSecretBytes& password) override {
    return AskPassword && AskPassword(QFile::decodeName(QByteArray::fromStdString(keyFile)), password);
  }

  // Sizes the listing's columns to what they hold, the path column taking the width that is left.
  void FitListingColumns();

 public slots:
  void btn1Click();
  void Button1Click();
  void RzButtonEdit1ButtonClick();
  void RzButtonEdit2ButtonClick();
  // Edits the release settings in the settings dialog and keeps them when it is confirmed.
  void ButtonSettingsClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // The listing's viewport resized (a scroll bar came or went): the path column takes the width anew.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Dropped items fill a field by the windows' one rule (DropRule.h).
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QProgressBar* BarOf(TBar bar) const { return bar == TBar::Overall ? ProgressBar1 : ProgressBar2; }
  static std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }
  void ShowOutcomeText(const QString& text);
  // The field a drop fills and the text it then holds; null when it fills none.
  QLineEdit* DropTarget(const QMimeData* mime, const QPoint& position, QString& text) const;
  // The one-line labels below the listing hold a whole line of each of the window's fonts (the
  // Chinese one behind the layout's draws taller lines): the layout's 13 pixels cut what a line
  // draws below its baseline, an underscore among it. They grow about their middle.
  void FitLineLabels();
  // The path column takes the listing's width that the other columns leave.
  void FitPathColumn();
  TProgressBars FBars;
  // A control of the layout and how it follows the window's size beyond the stored size.
  struct TAnchor {
    QWidget* Widget;
    QRect Stored;     // its geometry at the stored size
    bool GrowsWide;   // takes the extra width
    bool GrowsHigh;   // takes the extra height
    bool MovesRight;  // moves right by the extra width
    bool MovesDown;   // moves down by the extra height
  };
  std::vector<TAnchor> FAnchors;
  QSize FStoredSize;
  bool FCloseRequested = false;  // Exit was pressed while a job ran
  bool FCentred = false;
  // The last listing time shown, by its whole second: the items of a release mostly share times.
  mutable qint64 FShownSecond = std::numeric_limits<qint64>::min();
  mutable QString FShownDateTime;
};

// The locale's default date-time text: short date, a blank and the long time, the time left
// out at exactly midnight.
QString DefaultDateTimeText(double dateTime, const QLocale& locale);

// Installs the component's volume-file request as a Qt file dialog.
void InstallVolumeDialog(TSevenZip& zip, QWidget* owner);
