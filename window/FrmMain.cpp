#include "FrmMain.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSettings>

#include "ArchiveName.h"
#include "DropRule.h"
#include "ReleaseSettings.h"
#include "SettingsStore.h"
#include "WindowDialogs.h"
#include "WindowPaths.h"
#include "WindowSettings.h"
#include "WindowSigning.h"

namespace {

// The window's settings file: $XDG_CONFIG_HOME/patchpacker/patchpacker.conf (~/.config by default),
// where Qt's settings for this program would lie; its text is the shared settings text.
QString SettingsFile() {
  const QString owner = QStringLiteral("patchpacker");
  return QSettings(owner, owner).fileName();
}

TSettingsStore Store() {
  return TSettingsStore(QFile::encodeName(SettingsFile()).toStdString());
}

TWindowSettings ReadSettings() {
  return Store().Read();
}

// Its folder is made first; the store writes the file whole.
void WriteSettings(const TWindowSettings& settings) {
  QDir().mkpath(QFileInfo(SettingsFile()).absolutePath());
  Store().Write(settings);
}

// The Song (Ming) style fonts closest to the layout's SimSun, in order of preference.
const QStringList kSongFonts = {QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"),
                                QStringLiteral("AR PL UMing TW"), QStringLiteral("AR PL SungtiL GB"),
                                QStringLiteral("Noto Serif CJK SC")};
// Fonts with Chinese glyphs for the window's texts, in order of preference: the first installed
// one stands behind the layout's Tahoma, before the system's own fallback is asked.
const QStringList kChineseFonts = {
    QStringLiteral("Microsoft YaHei"),    QStringLiteral("Noto Sans CJK SC"),
    QStringLiteral("Source Han Sans SC"), QStringLiteral("WenQuanYi Micro Hei"),
    QStringLiteral("WenQuanYi Zen Hei"),  QStringLiteral("Droid Sans Fallback"),
    QStringLiteral("AR PL UKai CN"),      QStringLiteral("AR PL UMing CN")};

// The ".z" rule on a name the operator picked or dropped.
QString ArchiveNameOf(const QString& name) {
  return QString::fromStdString(WithArchiveExtension(name.toStdString()));
}

}  // namespace

static void LoadProgramResources() {
  Q_INIT_RESOURCE(resources);
}

TFormMain::TFormMain(QWidget* parent) : QWidget(parent) {
  setupUi(this);
  setObjectName(QStringLiteral("FormMain"));
  LoadProgramResources();
  QIcon icon;
  for (int size : {48, 128})
    icon.addFile(QStringLiteral(":/icons/patchpacker-%1.png").arg(size), QSize(size, size));
  setWindowIcon(icon);
  // The stored size is the smallest; a larger window gives the listing the room.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  FStoredSize = size();
  setMinimumSize(FStoredSize);
  LabelOutcome = new QLabel(this);
  LabelOutcome->setObjectName(QStringLiteral("LabelOutcome"));
  LabelOutcome->setTextFormat(Qt::PlainText);
  LabelOutcome->setGeometry(Label4->x(), Label1->y(), Label1->geometry().right() + 1 - Label4->x(),
                            Label1->height());
  LabelOutcome->hide();
  // Beside the note, in the column of Pack and Exit, above the listing.
  ButtonSettings = new QPushButton(QStringLiteral("设置(&S)"), this);
  ButtonSettings->setObjectName(QStringLiteral("ButtonSettings"));
  ButtonSettings->setGeometry(Button1->x(), Label7->y() + 1, Button1->width(), Button1->height());
  connect(ButtonSettings, &QPushButton::clicked, this, &TFormMain::ButtonSettingsClick);
  setTabOrder(Button1, ButtonSettings);
  // Each "..." picker right after its field.
  QWidget* const pickers[] = {RzButtonEdit1, RzButtonEdit1->Button(), RzButtonEdit2, RzButtonEdit2->Button(),
                              btn1};
  for (size_t i = 0; i + 1 < std::size(pickers); ++i) setTabOrder(pickers[i], pickers[i + 1]);
  FAnchors = {
      {RzButtonEdit1, {}, true, false, false, false},  {RzButtonEdit2, {}, true, false, false, false},
      {btn1, {}, false, false, true, false},           {Button1, {}, false, false, true, false},
      {ButtonSettings, {}, false, false, true, false}, {ListView1, {}, true, true, false, false},
      {Label4, {}, false, false, false, true},         {Label1, {}, true, false, false, true},
      {LabelOutcome, {}, true, false, false, true},    {Label2, {}, false, false, false, true},
      {ProgressBar2, {}, true, false, false, true},    {Label3, {}, false, false, false, true},
      {ProgressBar1, {}, true, false, false, true},
  };
  for (TAnchor& anchor : FAnchors) anchor.Stored = anchor.Widget->geometry();
  QFont font = this->font();
  font.setPixelSize(11);
  const QStringList installed = QFontDatabase::families();
  for (const QString& family : kChineseFonts) {
    if (!installed.contains(family)) continue;
    font.setFamilies({font.family(), family});
    break;
  }
  setFont(font);
  FitLineLabels();
  QFont note = Label7->font();
  note.setPixelSize(13);
  note.setFamilies(kSongFonts);
  Label7->setFont(note);
  // Long paths keep their file name in view; the other columns elide as usual.
  ListView1->setItemDelegateForColumn(0, new TElideMiddleDelegate(ListView1));
  // Every row is one line of text: the view need not measure each of a listing's many rows.
  ListView1->setUniformRowHeights(true);
  // The vertical scroll bar appears only once the view lays out the rows of a listing, after the
  // columns were fitted: the path column gives it the room then.
  ListView1->viewport()->installEventFilter(this);
  setAcceptDrops(true);
  // The fields take no drops of their own: the window decides what a dropped path fills.
  RzButtonEdit1->setAcceptDrops(false);
  RzButtonEdit2->setAcceptDrops(false);
  const QStringList widths = property("ListView1ColumnWidths").toString().split(u',');
  for (int c = 0; c < widths.size(); ++c) ListView1->setColumnWidth(c, widths[c].toInt());
  SaveDialog1.Title = property("SaveDialog1Title").toString();
  SaveDialog1.Filter = property("SaveDialog1Filter").toString();

  SelectFolder = [this](const QString& title, const QString& initial) {
    return DefaultSelectFolder(this, title, initial);
  };
  ExecuteSaveDialog = [this](TSaveDialog& dialog) { return DefaultSaveDialog(this, dialog); };
  WarningBox = [this](const QString& text, const QString& title) { ShowErrorBox(this, text, title); };
  AskPassword = [this](const QString& keyFile, TSecretBytes& password) {
    return DefaultAskPassword(this, keyFile, password);
  };
  ExecuteSettingsDialog = [](TSettingsDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
  Job.OnFinished = [this] {
    FitListingColumns();
    if (FCloseRequested) close();
  };

  RestoreFields();
}

TFormMain::~TFormMain() = default;

void TFormMain::btn1Click() {
  if (!Job.Running()) RememberFields();
  Job.Click();
}

void TFormMain::RestoreFields() {
  const TWindowSettings settings = ReadSettings();
  // A folder that no longer exists is shown all the same: the job reports it.
  RzButtonEdit1->setText(QFile::decodeName(QByteArray::fromStdString(settings.Value(kSourceFolderSetting))));
  RzButtonEdit2->setText(QFile::decodeName(QByteArray::fromStdString(settings.Value(kArchiveNameSetting))));
}

void TFormMain::RememberFields() const {
  TWindowSettings settings = ReadSettings();
  settings.SetValue(kSourceFolderSetting, SourceFolderText());
  settings.SetValue(kArchiveNameSetting, ArchiveNameText());
  WriteSettings(settings);
}

void TFormMain::ButtonSettingsClick() {
  if (Job.Running()) return;
  TWindowSettings settings = ReadSettings();
  TSettingsDialog dialog(ReadReleaseSettings(settings), this);
  dialog.WarningBox = WarningBox;
  if (!ExecuteSettingsDialog(dialog)) return;
  // Read again: the fields may have been remembered meanwhile.
  settings = ReadSettings();
  WriteReleaseSettings(settings, dialog.Values());
  WriteSettings(settings);
}

std::string TFormMain::ReuseArchiveFile() const {
  return ReadSettings().Value(kReuseArchiveSetting);
}

std::string TFormMain::SinceReleasePath() const {
  return ReadSettings().Value(kSinceReleaseSetting);
}

std::string TFormMain::SigningKeyFile() const {
  return ReadSettings().Value(kSigningKeySetting);
}

QLineEdit* TFormMain::DropTarget(const QMimeData* mime, const QPoint& position, QString& text) const {
  if (Job.Running() || mime == nullptr || !mime->hasUrls()) return nullptr;
  std::vector<std::string> paths;  // the local ones, as the bytes of their names
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) paths.push_back(PathBytes(url.toLocalFile()));
  const QWidget* under = childAt(position);
  const bool onArchiveField =
      under != nullptr && (under == RzButtonEdit2 || RzButtonEdit2->isAncestorOf(under));
  const TDropChoice choice = ChooseDropTarget(paths, onArchiveField, [](const std::string& path) {
    return QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).isDir();
  });
  text = QFile::decodeName(QByteArray::fromStdString(choice.Text));
  if (choice.Target == TDropTarget::None) return nullptr;
  return choice.Target == TDropTarget::SourceField ? RzButtonEdit1 : RzButtonEdit2;
}

void TFormMain::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData() && event->mimeData()->hasUrls() && !Job.Running())
    event->acceptProposedAction();  // where it may land is decided as it moves and drops
}

void TFormMain::dropEvent(QDropEvent* event) {
  QString text;
  QLineEdit* target = DropTarget(event->mimeData(), event->position().toPoint(), text);
  if (target == nullptr) {
    event->ignore();
    return;
  }
  target->setText(text);
  event->acceptProposedAction();
}

void TFormMain::Button1Click() {
  close();
}

void TFormMain::closeEvent(QCloseEvent* event) {
  RememberFields();
  // The window and its component outlive a running job: Exit cancels it, and the window closes
  // once the job has cleaned up and returned.
  if (Job.Running()) {
    FCloseRequested = true;
    Job.Cancel();
    event->ignore();
    return;
  }
  event->accept();
}

void TFormMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FCentred) return;
  FCentred = true;
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void TFormMain::RzButtonEdit1ButtonClick() {
  QString folder = SelectFolder(QStringLiteral("请选择帐号路径"), RzButtonEdit1->text());
  if (!folder.isEmpty()) RzButtonEdit1->setText(folder);
}

void TFormMain::RzButtonEdit2ButtonClick() {
  // The dialog opens at the field's folder and name; an empty field keeps the name chosen last.
  if (!RzButtonEdit2->text().isEmpty()) SaveDialog1.FileName = RzButtonEdit2->text();
  if (!ExecuteSaveDialog(SaveDialog1)) return;
  RzButtonEdit2->setText(ArchiveNameOf(SaveDialog1.FileName));
}

void TFormMain::AddListingRow(const std::vector<std::string>& rowTexts) {
  QStringList texts;
  for (const std::string& text : rowTexts) texts << QString::fromStdString(text);
  // Made whole before it joins the list: a change to a row already listed is signalled to the view.
  auto* row = new QTreeWidgetItem(texts);
  row->setToolTip(0, texts.value(0));  // the whole path, however the column elides it
  for (int c = 1; c < texts.size(); ++c) row->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  ListView1->addTopLevelItem(row);
}

void TFormMain::SetInputsEnabled(bool enabled) {
  RzButtonEdit1->setEnabled(enabled);
  RzButtonEdit2->setEnabled(enabled);
  ButtonSettings->setEnabled(enabled);  // a job uses the settings it started with
}

void TFormMain::SetBarMaximum(TBar bar, int64_t maximum) {
  BarOf(bar)->setMaximum(FBars.SetMaximum(bar, maximum));
}

void TFormMain::SetBarPosition(TBar bar, int64_t position) {
  BarOf(bar)->setValue(FBars.Position(bar, position));
  if (bar != TBar::Overall) return;
  ProgressBar1->setTextVisible(position > 0);
  if (position <= 0) return;
  ProgressBar1->setFormat(QString::fromStdString(FBars.OverallText()));
}

void TFormMain::ShowFailure(const std::string& text, const std::string& title, const std::string& detail) {
  WarningBox(QString::fromStdString(text + "\n\n详细信息（用于报告）：\n" + detail),
             QString::fromStdString(title));
}

void TFormMain::ShowOutcomeText(const QString& text) {
  LabelOutcome->setText(LabelOutcome->fontMetrics().elidedText(text, Qt::ElideRight, LabelOutcome->width()));
  LabelOutcome->setToolTip(text);
  LabelOutcome->setVisible(!text.isEmpty());
  Label4->setVisible(text.isEmpty());
  Label1->setVisible(text.isEmpty());
}

void TFormMain::FitListingColumns() {
  if (ListView1->topLevelItemCount() == 0) return;  // an empty listing keeps the widths it has
  for (int c = 1; c < ListView1->columnCount(); ++c) ListView1->resizeColumnToContents(c);
  FitPathColumn();
}

void TFormMain::FitPathColumn() {
  int others = 0;
  for (int c = 1; c < ListView1->columnCount(); ++c) others += ListView1->columnWidth(c);
  const int stored = property("ListView1ColumnWidths").toString().section(u',', 0, 0).toInt();
  ListView1->setColumnWidth(0, std::max(stored, ListView1->viewport()->width() - others));
}

void TFormMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int dx = std::max(0, width() - FStoredSize.width());
  const int dy = std::max(0, height() - FStoredSize.height());
  for (const TAnchor& a : FAnchors) {
    a.Widget->setGeometry(a.Stored.x() + (a.MovesRight ? dx : 0), a.Stored.y() + (a.MovesDown ? dy : 0),
                          a.Stored.width() + (a.GrowsWide ? dx : 0),
                          a.Stored.height() + (a.GrowsHigh ? dy : 0));
  }
  if (ListView1->topLevelItemCount() > 0) FitPathColumn();
  if (!LabelOutcome->toolTip().isEmpty()) ShowOutcomeText(LabelOutcome->toolTip());  // elided anew
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListView1->viewport() && event->type() == QEvent::Resize &&
      ListView1->topLevelItemCount() > 0)
    FitPathColumn();
  return QWidget::eventFilter(watched, event);
}

void TFormMain::FitLineLabels() {
  int line = 0;
  for (const QString& family : font().families()) {
    QFont one = font();
    one.setFamilies({family});
    line = std::max(line, QFontMetrics(one).height());
  }
  for (QLabel* label : {Label4, Label1, LabelOutcome, Label2, Label3}) {
    const QRect stored = label->geometry();
    const int height = std::max(stored.height(), line + 2);
    label->setGeometry(stored.x(), stored.y() - (height - stored.height()) / 2, stored.width(), height);
  }
  for (TAnchor& anchor : FAnchors) anchor.Stored = anchor.Widget->geometry();
}

void TFormMain::SetCurrentFileText(const std::string& utf8) {
  const QString text = QString::fromStdString(utf8);
  // A long path is elided in the middle, so the file name stays in view; the tip shows it whole.
  Label1->setText(Label1->fontMetrics().elidedText(text, Qt::ElideMiddle, Label1->width()));
  Label1->setToolTip(text);
}

void TFormMain::PumpInput() {
  QCoreApplication::processEvents();
}

std::string TFormMain::SizeText(int64_t bytes) const {
  return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat).toStdString();
}

std::string TFormMain::DateTimeText(double dateTime) const {
  // The text shows whole seconds: one second's text serves every time within it.
  const qint64 ms = qRound64(dateTime * 86400000.0);
  const qint64 second = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  if (second != FShownSecond) {
    FShownDateTime = DefaultDateTimeText(dateTime, locale());
    FShownSecond = second;
  }
  return FShownDateTime.toStdString();
}

void TElideMiddleDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->textElideMode = Qt::ElideMiddle;
}

QString DefaultDateTimeText(double dateTime, const QLocale& locale) {
  qint64 ms = qRound64(dateTime * 86400000.0);
  qint64 days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  QDate date = QDate(1899, 12, 30).addDays(days);
  QTime time = QTime(0, 0).addMSecs(int(ms - days * 86400000));
  QString text = locale.toString(date, locale.dateFormat(QLocale::ShortFormat));
  if (time.hour() == 0 && time.minute() == 0 && time.second() == 0) return text;
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  timeFormat.remove(u't');  // the long form names the time zone; the listing shows local time only
  return text + " " + locale.toString(time, timeFormat.trimmed());
}

void InstallVolumeDialog(TSevenZip& zip, QWidget* owner) {
  zip.OnSelectVolume = [owner](const WideString& title, const WideString& description,
                               const WideString& pattern, const WideString& initialDir, WideString& picked) {
    QString filter = QString::fromStdU16String(description) + " (" + QString::fromStdU16String(pattern) + ")";
    QString chosen = QFileDialog::getOpenFileName(owner, QString::fromStdU16String(title),
                                                  QString::fromStdU16String(initialDir), filter);
    if (chosen.isEmpty()) return false;
    picked = WindowComponentPath(chosen);
    return true;
  };
}
