// frmMain, the program's one Qt window: its controls, load and unload, and the window
// operations the job logic calls. The job and button logic itself lives in MainForm.
#include "program/window/main_window.h"

#include <QAccessible>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <vector>

#include "program/platform/process_start.h"
#include "program/platform/program_version.h"

namespace corvane {
namespace {

// The screen catches up with a burst of status texts at most this often (30 times a
// second).
constexpr std::chrono::milliseconds kScreenInterval(33);

QString FromLocal(const std::string& text) { return QString::fromLocal8Bit(text); }

// The local files a drag carries, in the system's encoding; empty when it carries
// anything else as well.
std::vector<std::string> DraggedFiles(const QMimeData* data) {
  std::vector<std::string> paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return {};
    paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
  }
  return paths;
}

// Tahoma where it is installed, otherwise the desktop's sans-serif; 8.25 pt either way.
QFont WindowFont() {
  QFont font;
  if (QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive)) {
    font = QFont(QStringLiteral("Tahoma"));
  } else {
    font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
  }
  font.setPointSizeF(8.25);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

// The program's icon in every size it is drawn in, so that no size is scaled from another.
QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/corvane/corvane-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace

MainWindow::MainWindow(std::unique_ptr<Locale> locale, QWidget* parent)
    : QWidget(parent), locale_(std::move(locale)), form_(*this, *locale_) {
  CreateControls();
}

MainWindow::~MainWindow() = default;

void MainWindow::CreateControls() {
  setObjectName(QStringLiteral("frmMain"));
  setFont(WindowFont());
  setWindowIcon(ProgramIcon());
  const int dpi_x = logicalDpiX();
  const int dpi_y = logicalDpiY();
  // The design sizes suit Tahoma; with a wider fallback font a check box whose caption
  // would be clipped widens as far as its container allows.
  auto place = [dpi_x, dpi_y](QWidget* widget, TwipRect r) {
    QRect rect(TwipsToPixels(r.left, dpi_x), TwipsToPixels(r.top, dpi_y),
               TwipsToPixels(r.width, dpi_x), TwipsToPixels(r.height, dpi_y));
    if (qobject_cast<QCheckBox*>(widget) != nullptr) {
      const int room = widget->parentWidget()->width() - rect.left();
      rect.setWidth(
          std::clamp(widget->sizeHint().width(), rect.width(), std::max(rect.width(), room)));
    }
    widget->setGeometry(rect);
  };
  setFixedSize(TwipsToPixels(kClientWidthTwips, dpi_x), TwipsToPixels(kClientHeightTwips, dpi_y));

  Picture1_ = new QWidget(this);
  Picture1_->setObjectName(QStringLiteral("Picture1"));
  place(Picture1_, {120, 240, 5175, 2535});

  lblProgressMsg_ = new QLabel(QStringLiteral("Status"), Picture1_);
  lblProgressMsg_->setObjectName(QStringLiteral("lblProgressMsg"));
  lblProgressMsg_->setTextFormat(Qt::PlainText);
  place(lblProgressMsg_, {0, 0, 5175, 195});

  barProgress_ = new QProgressBar(Picture1_);
  barProgress_->setObjectName(QStringLiteral("barProgress"));
  barProgress_->setRange(0, static_cast<int>(progress_maximum_));
  barProgress_->setValue(0);
  barProgress_->setTextVisible(false);
  // A bar has no caption of its own for a screen reader to read.
  barProgress_->setAccessibleName(QStringLiteral("Progress"));
  place(barProgress_, {360, 255, 4455, 300});

  fraOptions_ = new QGroupBox(QStringLiteral("Compile Options"), Picture1_);
  fraOptions_->setObjectName(QStringLiteral("fraOptions"));
  place(fraOptions_, {240, 960, 2175, 1455});

  picOptions_ = new QWidget(fraOptions_);
  picOptions_->setObjectName(QStringLiteral("picOptions"));
  place(picOptions_, {240, 360, 1815, 855});

  chkVer2_ = new QCheckBox(QStringLiteral("Version &3 DB"), picOptions_);
  chkVer2_->setObjectName(QStringLiteral("chkVer2"));
  chkVer2_->setToolTip(QStringLiteral(
      "Version 3 is compatible only with v3 and later versions of the Talvo firmware."));
  place(chkVer2_, {0, 120, 1215, 255});

  chkEncrypt_ = new QCheckBox(QStringLiteral("&Encrypt DB"), picOptions_);
  chkEncrypt_->setObjectName(QStringLiteral("chkEncrypt"));
  chkEncrypt_->setToolTip(QStringLiteral("Encrypts the database."));
  place(chkEncrypt_, {0, 600, 1215, 255});

  cmdProcess_ = new QPushButton(QString::fromLatin1(kProcessCaption), Picture1_);
  cmdProcess_->setObjectName(QStringLiteral("cmdProcess"));
  place(cmdProcess_, {2760, 1080, 2160, 495});

  cmdViewLog_ = new QPushButton(QStringLiteral("&View Log"), Picture1_);
  cmdViewLog_->setObjectName(QStringLiteral("cmdViewLog"));
  cmdViewLog_->setToolTip(QStringLiteral("See detailed results of the last run."));
  place(cmdViewLog_, {2760, 1920, 975, 495});

  cmdExit_ = new QPushButton(QStringLiteral("E&xit"), Picture1_);
  cmdExit_->setObjectName(QStringLiteral("cmdExit"));
  place(cmdExit_, {3960, 1920, 975, 495});

  setTabOrder(cmdProcess_, chkVer2_);
  setTabOrder(chkVer2_, cmdViewLog_);
  setTabOrder(cmdViewLog_, cmdExit_);

  status_timer_ = new QTimer(this);
  status_timer_->setSingleShot(true);
  connect(status_timer_, &QTimer::timeout, this, [this] {
    if (status_pending_) ShowStatus();
  });

  connect(cmdProcess_, &QPushButton::clicked, this, &MainWindow::cmdProcess_Click);
  connect(cmdViewLog_, &QPushButton::clicked, this, &MainWindow::cmdViewLog_Click);
  connect(cmdExit_, &QPushButton::clicked, this, &MainWindow::cmdExit_Click);
  // Process Database... answers Enter wherever the focus is but on another button.
  cmdProcess_->setDefault(true);
  setAcceptDrops(true);
}

bool MainWindow::Form_Load(std::string_view command_text) {
  return Form_Load(ParseCommandLine(command_text));
}

bool MainWindow::Form_Load(const CommandLine& command) {
  chkEncrypt_->hide();
  chkEncrypt_->setChecked(false);
  chkVer2_->setChecked(true);
  setWindowTitle(FromLocal(WindowCaption()));
  form_.state().CommandFile.clear();
  SetProcessCaption(kProcessCaption);
  // Centred on its screen, at a place known from the start: a message box of a job
  // that fails before the window manager has placed the window is centred on it too,
  // rather than on the corner where the window had not yet been put.
  move(screen()->availableGeometry().center() - rect().center());
  show();
  if (!form_.TakeCommandLine(command)) {
    FocusProcessButton();
    return false;
  }
  form_.RunCommandLineJob();
  close();
  return true;
}

bool MainWindow::Form_Unload() {
  if (form_.Form_Unload()) return true;
  // The cancelled job is finishing below this call: no new start until it returns.
  cmdProcess_->setEnabled(false);
  return false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (Form_Unload()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void MainWindow::cmdProcess_Click() {
  form_.cmdProcess_Click();
  AfterProcessAction();
}

void MainWindow::AfterProcessAction() {
  if (form_.job_active()) {
    // A cancel handled inside the job's yield: the job still finishes its batch below
    // this call, so no new start may be clicked until it has returned.
    cmdProcess_->setEnabled(false);
    return;
  }
  cmdProcess_->setEnabled(true);
  if (form_.close_pending()) {
    close();
  } else {
    FocusProcessButton();
  }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  const std::vector<std::string> paths = DraggedFiles(event->mimeData());
  // Several files come in all the same, to be told why they are not taken.
  if (!paths.empty() && !form_.job_active()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const std::vector<std::string> paths = DraggedFiles(event->mimeData());
  if (paths.empty() || form_.job_active()) return;
  event->acceptProposedAction();
  // The job runs once the drop is over, so that the file manager is not kept waiting
  // for it.
  QTimer::singleShot(0, this, [this, paths] {
    form_.FilesDropped(paths);
    AfterProcessAction();
  });
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
    QWidget::keyPressEvent(event);
    return;
  }
  auto* button = qobject_cast<QPushButton*>(focusWidget());
  if (button == nullptr) button = cmdProcess_;
  if (button->isEnabled()) button->click();
}

void MainWindow::cmdViewLog_Click() {
  const QByteArray folder =
      QFile::encodeName(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
  form_.cmdViewLog_Click(folder.toStdString());
}

void MainWindow::cmdExit_Click() { close(); }

void MainWindow::SetStatusText(const std::string& text) {
  status_text_ = text;
  // Every other text marks a step of the job or its end and shows at once.
  if (!IsErrorCountStatus(text) || ScreenUpdateDue()) {
    ShowStatus();
    return;
  }
  status_pending_ = true;
  if (!status_timer_->isActive()) {
    const auto waited = std::chrono::steady_clock::now() - last_screen_update_;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(kScreenInterval - waited);
    status_timer_->start(std::max(left, std::chrono::milliseconds(1)));
  }
}

bool MainWindow::ScreenUpdateDue() const {
  return std::chrono::steady_clock::now() - last_screen_update_ >= kScreenInterval;
}

void MainWindow::ShowStatus() {
  status_pending_ = false;
  const QString text = FromLocal(status_text_);
  lblProgressMsg_->setText(text);
  // The line may cut a long text (a failure's reason); its tooltip holds all of it.
  lblProgressMsg_->setToolTip(text);
  last_screen_update_ = std::chrono::steady_clock::now();
}

void MainWindow::SetProgressMaximum(std::int64_t maximum) {
  progress_maximum_ = std::max<std::int64_t>(maximum, 0);
  progress_shift_ = ProgressShift(progress_maximum_);
  barProgress_->setMaximum(static_cast<int>(progress_maximum_ >> progress_shift_));
}

void MainWindow::SetProgressValue(std::int64_t value) {
  const std::int64_t clamped = std::clamp<std::int64_t>(value, 0, progress_maximum_);
  barProgress_->setValue(static_cast<int>(clamped >> progress_shift_));
}

std::int64_t MainWindow::ProgressMaximum() const { return progress_maximum_; }

void MainWindow::ProcessPendingEvents() {
  if (status_pending_ && ScreenUpdateDue()) ShowStatus();
  // Cheap when nothing is pending: what the label and the bar changed is painted here.
  QCoreApplication::processEvents();
}

void MainWindow::Repaint() {
  if (!ScreenUpdateDue()) return;
  repaint();
  last_screen_update_ = std::chrono::steady_clock::now();
}

bool MainWindow::Version3Option() const { return chkVer2_->isChecked(); }

bool MainWindow::EncryptOption() const { return chkEncrypt_->isChecked(); }

void MainWindow::ShowMessage(const std::string& text, MessageIcon icon) {
  QMessageBox box(icon == MessageIcon::kExclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                  QString::fromLatin1(kApplicationTitle), FromLocal(text), QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void MainWindow::WaitingStarted() {
  if (stepped_aside_) return;
  stepped_aside_ = true;
  const int step = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
  QRect place = frameGeometry().translated(step, step);
  const QRect room = screen()->availableGeometry();
  // Still whole on the screen where it can be.
  if (place.right() > room.right()) place.moveRight(room.right());
  if (place.bottom() > room.bottom()) place.moveBottom(room.bottom());
  move(place.topLeft());
}

void MainWindow::ShowClosingMessage(const std::string& text) {
  QMessageBox box(QMessageBox::Information, QString::fromLatin1(kApplicationTitle), FromLocal(text),
                  QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  QTimer::singleShot(std::chrono::seconds(kClosingMessageSeconds), &box, &QMessageBox::accept);
  box.exec();
}

void MainWindow::AnnounceStatus() {
  if (status_pending_) ShowStatus();
  QAccessibleEvent event(lblProgressMsg_, QAccessible::NameChanged);
  UpdateAccessibility(&event);
}

void MainWindow::UpdateAccessibility(QAccessibleEvent* event) {
  QAccessible::updateAccessibility(event);
}

void MainWindow::SetProcessCaption(const std::string& caption) {
  cmdProcess_->setText(FromLocal(caption));
}

void MainWindow::SetVersion3Option(bool checked) { chkVer2_->setChecked(checked); }

void MainWindow::SetJobControlsEnabled(bool enabled) {
  cmdExit_->setEnabled(enabled);
  cmdViewLog_->setEnabled(enabled);
  chkEncrypt_->setEnabled(enabled);
  chkVer2_->setEnabled(enabled);
  fraOptions_->setEnabled(enabled);
}

void MainWindow::SetBusyPointer(bool busy) {
  if (busy) {
    setCursor(Qt::BusyCursor);
  } else {
    unsetCursor();
  }
}

void MainWindow::FocusProcessButton() { cmdProcess_->setFocus(Qt::OtherFocusReason); }

std::string MainWindow::SelectDatabaseFile() {
  // Qt separates the patterns of a filter by spaces.
  QString filter = QStringLiteral("Database Files (*.txt *.csv *.xlsx *.ods)");
  const QString path = QFileDialog::getOpenFileName(
      this, QStringLiteral("Select Database File"), QString(),
      QStringLiteral("Database Files (*.txt *.csv *.xlsx *.ods);;All Files (*.*)"), &filter);
  return QFile::encodeName(path).toStdString();
}

bool MainWindow::StartLogViewer(const std::string& path) { return StartViewer(path); }

}  // namespace corvane
