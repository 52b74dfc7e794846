/*
 * The packing window. The constructor sets up the form, fixes its size and fonts, and reads column
 * widths and save-dialog texts from the form's properties. It fills the SelectFolder,
 * ExecuteSaveDialog and WarningBox hooks with Qt dialogs and binds the component's events through
 * the stored settings to Display. A close request during a running job becomes a cancel, and the
 * window closes once the job reports that it has finished. Free functions convert day-count date
 * values into locale text and install the volume-picking dialog.
 */
#include "FrmMain.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>

#include "StoredSettings.h"
#include "StreamReader.h"

namespace {

QString DefaultSelectFolder(QWidget* owner, const QString& title, const QString& initialFolder) {
  // An empty or missing initial folder leaves the dialog's own choice.
  return QFileDialog::getExistingDirectory(owner, title, initialFolder,
                                           QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

bool DefaultSaveDialog(QWidget* owner, TSaveDialog& dialog) {
  // Filter holds "description|pattern": "Archives|*.z" becomes "Archives (*.z)"; value() gives an
  // empty string for a missing part.
  QStringList filter = dialog.Filter.split(u'|');
  QString qtFilter = filter.value(0) + " (" + filter.value(1) + ")";
  QString chosen =
      QFileDialog::getSaveFileName(owner, dialog.Title, dialog.FileName, qtFilter, nullptr,
                                   QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog);
  // A cancelled dialog leaves dialog.FileName as it was and returns false.
  if (chosen.isEmpty()) return false;
  dialog.FileName = chosen;
  return true;
}

}  // namespace

TFormMain::TFormMain(QWidget* parent) : QWidget(parent) {
  setupUi(this);
  setObjectName(QStringLiteral("FormMain"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(602, 421);
  QFont font = this->font();
  font.setPixelSize(11);
  setFont(font);
  QFont note = Label7->font();
  note.setPixelSize(13);
  Label7->setFont(note);
  // A comma-separated list, one width per column in order; a part that is not a number gives width
  // 0.
  const QStringList widths = property("ListView1ColumnWidths").toString().split(u',');
  for (int c = 0; c < widths.size(); ++c) ListView1->setColumnWidth(c, widths[c].toInt());
  SaveDialog1.Title = property("SaveDialog1Title").toString();
  SaveDialog1.Filter = property("SaveDialog1Filter").toString();

  // These defaults are plain members; the click handlers call whatever each one holds when they
  // run.
  SelectFolder = [this](const QString& title, const QString& initial) {
    return DefaultSelectFolder(this, title, initial);
  };
  ExecuteSaveDialog = [this](TSaveDialog& dialog) { return DefaultSaveDialog(this, dialog); };
  WarningBox = [this](const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, this);
    box.exec();
  };
  // Completes a close that closeEvent put off while the job was running.
  Job.OnFinished = [this] {
    if (FCloseRequested) close();
  };

  // Each stored event name is bound to its handler name through Display.Bind.
  ApplyStoredSettings(*SevenZip1, StoredSettingsText(),
                      [this](TSevenZip& zip, const std::string& event, const std::string& handler) {
                        return Display.Bind(zip, event, handler);
                      });
}

TFormMain::~TFormMain() = default;

void TFormMain::btn1Click() {
  Job.Click();
}

void TFormMain::Button1Click() {
  close();
}

void TFormMain::closeEvent(QCloseEvent* event) {
  // The window and its component outlive a running job: Exit cancels it, and the window closes
  // once the job has cleaned up and returned.
  if (Job.Running()) {
    // The flag makes Job.OnFinished call close() again; that second call then finds no running job
    // and accepts.
    FCloseRequested = true;
    Job.Cancel();
    event->ignore();
    return;
  }
  event->accept();
}

void TFormMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Centred on the first show only; a later show keeps wherever the window was moved.
  if (FCentred) return;
  FCentred = true;
  // Moves the window's centre onto the centre of the screen's available area.
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void TFormMain::RzButtonEdit1ButtonClick() {
  QString folder = SelectFolder(QStringLiteral("请选择帐号路径"), RzButtonEdit1->text());
  if (!folder.isEmpty()) RzButtonEdit1->setText(folder);
}

void TFormMain::RzButtonEdit2ButtonClick() {
  if (!ExecuteSaveDialog(SaveDialog1)) return;
  // The extension is added after the dialog, so a typed name without ".z" still gets it.
  RzButtonEdit2->setText(WithArchiveExtension(SaveDialog1.FileName));
}

void TFormMain::AddListingRow(const QStringList& texts) {
  auto* row = new QTreeWidgetItem(ListView1, texts);
  // Column 0 keeps its default alignment; every later column is right-aligned.
  for (int c = 1; c < texts.size(); ++c) row->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
}

void TFormMain::SetInputsEnabled(bool enabled) {
  RzButtonEdit1->setEnabled(enabled);
  RzButtonEdit2->setEnabled(enabled);
}

void TFormMain::SetBarMaximum(TBar bar, int64_t maximum) {
  // FBars[bar] turns the 64-bit value into the int the bar takes; the position goes through the
  // same entry.
  BarOf(bar)->setMaximum(FBars[int(bar)].SetMaximum(maximum));
}

void TFormMain::SetBarPosition(TBar bar, int64_t position) {
  BarOf(bar)->setValue(FBars[int(bar)].Position(position));
}

void TFormMain::SetCurrentFileText(const QString& text) {
  Label1->setText(text);
}

void TFormMain::PumpInput() {
  // Runs pending window events from inside a running job.
  QCoreApplication::processEvents();
}

QString TFormMain::DateTimeText(double dateTime) const {
  return DefaultDateTimeText(dateTime, locale());
}

// lastIndexOf gives -1 when a character is missing, so with no separator any dot counts. For
// "a.b/c" the separator is at 3 and the dot at 1, so the result is "a.b/c.z".
QString WithArchiveExtension(const QString& name) {
  int separator = std::max(name.lastIndexOf(u'\\'), std::max(name.lastIndexOf(u':'), name.lastIndexOf(u'/')));
  int dot = name.lastIndexOf(u'.');
  QString extension = dot > separator ? name.mid(dot) : QString();
  return extension == QStringLiteral(".z") ? name : name + QStringLiteral(".z");
}

QString DefaultDateTimeText(double dateTime, const QLocale& locale) {
  // The integer part counts days from the fixed epoch date and the fraction is the time of day,
  // rounded to milliseconds.
  qint64 ms = qRound64(dateTime * 86400000.0);
  // Floor division for negative counts: ms = -1 gives days = -1 and a time of 86399999 ms,
  // 23:59:59.999 of the day before the epoch.
  qint64 days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  QDate date = QDate(1899, 12, 30).addDays(days);
  QTime time = QTime(0, 0).addMSecs(int(ms - days * 86400000));
  QString text = locale.toString(date, locale.dateFormat(QLocale::ShortFormat));
  // A time that falls on the exact minute of midnight, to the second, shows the date alone;
  // milliseconds are not looked at.
  if (time.hour() == 0 && time.minute() == 0 && time.second() == 0) return text;
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  timeFormat.remove(u't');  // the long form names the time zone; the listing shows local time only
  return text + " " + locale.toString(time, timeFormat.trimmed());
}

// The hook returns false on cancel and leaves picked unchanged; otherwise picked gets the chosen
// path as UTF-16.
void InstallVolumeDialog(QWidget* owner) {
  SetSelectVolumeHook([owner](const WideString& title, const WideString& description,
                              const WideString& pattern, const WideString& initialDir, WideString& picked) {
    QString filter = QString::fromStdU16String(description) + " (" + QString::fromStdU16String(pattern) + ")";
    QString chosen = QFileDialog::getOpenFileName(owner, QString::fromStdU16String(title),
                                                  QString::fromStdU16String(initialDir), filter, nullptr,
                                                  QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty()) return false;
    picked = chosen.toStdU16String();
    return true;
  });
}
