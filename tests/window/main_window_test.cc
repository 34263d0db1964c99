// Tests of the Qt window frmMain: its controls, load, the Process button's start and
// cancel, the job's yields, View Log, closing during a job and the progress mapping.
#include "program/window/main_window.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "program/job/main_form.h"
#include "program/platform/locale_format.h"

namespace corvane {
namespace {

// The window with its dialog, viewer and message boxes replaced, and a hook on every
// yield of the job.
class TestWindow : public MainWindow {
 public:
  TestWindow() : MainWindow(std::make_unique<FixedLocale>()) {}

  std::string SelectDatabaseFile() override {
    ++dialogs;
    return dialog_answer;
  }
  bool StartLogViewer(const std::string& path) override {
    viewer_paths.push_back(path);
    return viewer_starts;
  }
  void ShowMessage(const std::string& text, MessageIcon icon) override {
    messages.emplace_back(text, icon);
  }
  void ShowClosingMessage(const std::string& text) override { closing_messages.push_back(text); }
  // What the accessibility clients were told: each event's kind, its object's name
  // and, for a label, its text at that moment.
  struct AccessibilityUpdate {
    QAccessible::Event type;
    QString object;
    QString text;
  };
  void UpdateAccessibility(QAccessibleEvent* event) override {
    QObject* object = event->object();
    auto* label = qobject_cast<QLabel*>(object);
    accessibility_updates.push_back({event->type(),
                                     object != nullptr ? object->objectName() : QString(),
                                     label != nullptr ? label->text() : QString()});
  }
  void ProcessPendingEvents() override {
    ++yields;
    if (on_yield) on_yield(yields);
    MainWindow::ProcessPendingEvents();
  }

  QPushButton* Button(const char* name) { return findChild<QPushButton*>(name); }
  QString Status() { return findChild<QLabel*>("lblProgressMsg")->text(); }
  QProgressBar* Bar() { return findChild<QProgressBar*>("barProgress"); }
  // Posts a click, as the user's click would arrive, to be handled at the next yield.
  void PostClick(const char* name) {
    QMetaObject::invokeMethod(Button(name), &QAbstractButton::click, Qt::QueuedConnection);
  }

  std::string dialog_answer;
  int dialogs = 0;
  bool viewer_starts = true;
  std::vector<std::string> viewer_paths;
  std::vector<std::pair<std::string, MessageIcon>> messages;
  std::vector<std::string> closing_messages;
  std::vector<AccessibilityUpdate> accessibility_updates;
  std::function<void(int)> on_yield;
  int yields = 0;
};

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

// accepted lines "n;Soup" (distinct barcodes) followed by rejected lines "Soup".
QByteArray Records(int accepted, int rejected) {
  QByteArray bytes;
  for (int i = 1; i <= accepted; ++i) bytes += QByteArray::number(i) + ";Soup\r\n";
  for (int i = 0; i < rejected; ++i) bytes += "Soup\r\n";
  return bytes;
}

// Text of a control as the user sees it, whatever its kind.
QString Caption(const QWidget* widget) {
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* frame = qobject_cast<const QGroupBox*>(widget)) return frame->title();
  return QString();
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void controls_data();
  void controls();
  void loadSetsDefaults();
  void completedJobShowsResult_data();
  void completedJobShowsResult();
  void controlsDuringJob();
  void cancelDuringBatch();
  void optionsStayLockedUntilTheCancelledJobReturns();
  void rejectionsRepaintTheStatusAtMostAFewDozenTimesASecond();
  void cancelledDialogLeavesStatus();
  void viewLog_data();
  void viewLog();
  void closeDuringJobCancelsThenCloses();
  void commandLineLoadRunsJobAndCloses();
  void failureBoxIsCentredWithExclamation();
  void progressMapsInt64OntoInt();
  void windowIconHasEverySize();
  void screenReadersFindTheBarAndHearTheResult();
  void droppedFileStartsAJob();
  void closingBoxClosesWithEnterOrByItself();
  void enterPressesTheFocusedButtonElseProcess();
};

void MainWindowTest::controls_data() {
  QTest::addColumn<QString>("container");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("tooltip");
  QTest::addColumn<QRect>("twips");

  QTest::newRow("Picture1") << "frmMain"
                            << ""
                            << "" << QRect(120, 240, 5175, 2535);
  QTest::newRow("lblProgressMsg") << "Picture1"
                                  << "Status"
                                  << "" << QRect(0, 0, 5175, 195);
  QTest::newRow("barProgress") << "Picture1"
                               << ""
                               << "" << QRect(360, 255, 4455, 300);
  QTest::newRow("fraOptions") << "Picture1"
                              << "Compile Options"
                              << "" << QRect(240, 960, 2175, 1455);
  QTest::newRow("picOptions") << "fraOptions"
                              << ""
                              << "" << QRect(240, 360, 1815, 855);
  QTest::newRow("chkVer2")
      << "picOptions"
      << "Version &3 DB"
      << "Version 3 is compatible only with v3 and later versions of the Talvo firmware."
      << QRect(0, 120, 1215, 255);
  QTest::newRow("chkEncrypt") << "picOptions"
                              << "&Encrypt DB"
                              << "Encrypts the database." << QRect(0, 600, 1215, 255);
  QTest::newRow("cmdProcess") << "Picture1"
                              << "&Process Database..."
                              << "" << QRect(2760, 1080, 2160, 495);
  QTest::newRow("cmdViewLog") << "Picture1"
                              << "&View Log"
                              << "See detailed results of the last run."
                              << QRect(2760, 1920, 975, 495);
  QTest::newRow("cmdExit") << "Picture1"
                           << "E&xit"
                           << "" << QRect(3960, 1920, 975, 495);
}

void MainWindowTest::controls() {
  QFETCH(QString, container);
  QFETCH(QString, caption);
  QFETCH(QString, tooltip);
  QFETCH(QRect, twips);
  TestWindow window;
  window.Form_Load("");
  auto* control = window.findChild<QWidget*>(QTest::currentDataTag());
  QVERIFY(control != nullptr);
  QCOMPARE(control->parentWidget()->objectName(), container);
  QCOMPARE(Caption(control), caption);
  QCOMPARE(control->toolTip(), tooltip);
  const int dx = window.logicalDpiX();
  const int dy = window.logicalDpiY();
  const QRect design(TwipsToPixels(twips.x(), dx), TwipsToPixels(twips.y(), dy),
                     TwipsToPixels(twips.width(), dx), TwipsToPixels(twips.height(), dy));
  const QRect placed = control->geometry();
  QCOMPARE(placed.topLeft(), design.topLeft());
  QCOMPARE(placed.height(), design.height());
  if (qobject_cast<QCheckBox*>(control) == nullptr) {
    QCOMPARE(placed.width(), design.width());
  } else {
    // A caption wider than the design (a fallback font) widens its check box within its
    // container, never beyond it.
    const int room = control->parentWidget()->width() - design.x();
    QVERIFY(placed.width() >= design.width());
    QVERIFY(placed.width() <= std::max(design.width(), room));
    QVERIFY(placed.width() >= std::min(control->sizeHint().width(), room));
  }
  QCOMPARE(control->font().pointSizeF(), 8.25);
}

void MainWindowTest::loadSetsDefaults() {
  TestWindow window;
  QVERIFY(!window.Form_Load("   "));
  QCOMPARE(window.objectName(), QString("frmMain"));
  QCOMPARE(window.windowTitle(), QString("Corvane Diru " CORVANE_PROJECT_VERSION));
  QVERIFY(window.isVisible());
  auto* encrypt = window.findChild<QCheckBox*>("chkEncrypt");
  QVERIFY(encrypt->isHidden());
  QVERIFY(!encrypt->isChecked());
  QVERIFY(!window.EncryptOption());
  QVERIFY(window.findChild<QCheckBox*>("chkVer2")->isChecked());
  QVERIFY(window.Version3Option());
  QCOMPARE(window.Status(), QString("Status"));
  QCOMPARE(window.Bar()->value(), 0);
  QVERIFY(window.form().state().CommandFile.empty());
  QCOMPARE(window.dialogs, 0);
  // The design client area, 5445 x 2820 twips.
  QCOMPARE(window.size(), QSize(TwipsToPixels(5445, window.logicalDpiX()),
                                TwipsToPixels(2820, window.logicalDpiY())));
}

void MainWindowTest::completedJobShowsResult_data() {
  QTest::addColumn<QByteArray>("input");
  QTest::addColumn<bool>("version3");
  QTest::addColumn<QString>("status");
  QTest::addColumn<bool>("database_written");

  QTest::newRow("counts grouped") << Records(1229, 5) << true
                                  << "1,234 records processed; 5 errors. " << true;
  // A job that accepts no record leaves the previous database and says why.
  QTest::newRow("version 1 empty input")
      << QByteArray() << false << "No record was accepted: the file is empty." << false;
  QTest::newRow("version 3 empty input")
      << QByteArray() << true << "No record was accepted: the file is empty." << false;
  QTest::newRow("version 1 all rejected")
      << Records(0, 5) << false << "No record was accepted; 5 errors." << false;
  QTest::newRow("version 3 commas")
      << QByteArray("P-4006381333931,Pencil HB\r\n") << true
      << "No record was accepted: fields separated by commas, not \";\"." << false;
}

void MainWindowTest::completedJobShowsResult() {
  QFETCH(QByteArray, input);
  QFETCH(bool, version3);
  QFETCH(QString, status);
  QFETCH(bool, database_written);
  QTemporaryDir dir;
  const QString path = dir.filePath("db.txt");
  WriteFile(path, input);
  TestWindow window;
  window.Form_Load("");
  window.findChild<QCheckBox*>("chkVer2")->setChecked(version3);
  window.dialog_answer = Native(path);

  window.Button("cmdProcess")->click();

  QCOMPARE(window.dialogs, 1);
  QCOMPARE(window.Status(), status);
  QVERIFY(window.messages.empty());
  QCOMPARE(QFile::exists(dir.filePath("BARCODES.DAT")), database_written);
  QCOMPARE(window.Bar()->value(), 0);
  QCOMPARE(window.Button("cmdProcess")->text(), QString("&Process Database..."));
  QVERIFY(!QFile::exists(dir.filePath("$$$1.tmp")));
}

// The window's state at a yield of a running job, and after the job.
void MainWindowTest::controlsDuringJob() {
  QTemporaryDir dir;
  const QString path = dir.filePath("db.txt");
  WriteFile(path, Records(2000, 0));
  TestWindow window;
  window.Form_Load("");
  window.dialog_answer = Native(path);
  struct Seen {
    QString caption, status;
    Qt::CursorShape cursor;
    bool process_enabled, others_enabled;
    int bar_value, bar_maximum;
  };
  std::vector<Seen> seen;
  window.on_yield = [&](int) {
    bool others = false;
    for (const char* name : {"cmdExit", "cmdViewLog", "chkEncrypt", "chkVer2", "fraOptions"}) {
      others = others || window.findChild<QWidget*>(name)->isEnabled();
    }
    seen.push_back({window.Button("cmdProcess")->text(), window.Status(), window.cursor().shape(),
                    window.Button("cmdProcess")->isEnabled(), others, window.Bar()->value(),
                    window.Bar()->maximum()});
  };

  window.Button("cmdProcess")->click();

  // Before the first batch, after each of the two batches, and at the finalizing step.
  QCOMPARE(int(seen.size()), 4);
  for (const Seen& s : seen) {
    QCOMPARE(s.caption, QString("&Cancel"));
    QCOMPARE(s.cursor, Qt::BusyCursor);
    QVERIFY(s.process_enabled);
    QVERIFY(!s.others_enabled);
    QCOMPARE(s.bar_maximum, int(QFileInfo(path).size() / 128 + 1));
  }
  QCOMPARE(seen[0].status, QString("Processing: 0 errors."));
  QCOMPARE(seen[0].bar_value, 0);
  QVERIFY(seen[1].bar_value > 0);
  QCOMPARE(seen[3].status, QString("Processing: finalizing files."));

  QCOMPARE(window.Status(), QString("2,000 records processed; 0 errors. "));
  QCOMPARE(window.Button("cmdProcess")->text(), QString("&Process Database..."));
  QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
  for (const char* name :
       {"cmdProcess", "cmdExit", "cmdViewLog", "chkEncrypt", "chkVer2", "fraOptions"}) {
    QVERIFY2(window.findChild<QWidget*>(name)->isEnabled(), name);
  }
  QCOMPARE(window.Bar()->value(), 0);
}

// A Cancel click handled at the yield after a rejected record: the window looks idle at
// once, the batch still finishes, a second start is refused, and the job ends cancelled.
void MainWindowTest::cancelDuringBatch() {
  QTemporaryDir dir;
  const QString path = dir.filePath("db.txt");
  WriteFile(path, Records(0, 2000));
  TestWindow window;
  window.Form_Load("");
  window.dialog_answer = Native(path);
  QString caption_after_cancel;
  int bar_after_cancel = -1;
  bool exit_enabled_after_cancel = false;
  bool job_active_after_cancel = false;
  window.on_yield = [&](int yield) {
    if (yield == 5) window.PostClick("cmdProcess");
    if (yield == 6) {
      caption_after_cancel = window.Button("cmdProcess")->text();
      bar_after_cancel = window.Bar()->value();
      exit_enabled_after_cancel = window.Button("cmdExit")->isEnabled();
      job_active_after_cancel = window.form().job_active();
      window.PostClick("cmdProcess");  // a new start while the batch finishes
    }
  };

  window.Button("cmdProcess")->click();

  QCOMPARE(caption_after_cancel, QString("&Process Database..."));
  QCOMPARE(bar_after_cancel, 0);
  // Exit stays disabled while the cancelled job finishes its batch.
  QVERIFY(!exit_enabled_after_cancel);
  QVERIFY(job_active_after_cancel);
  QCOMPARE(window.Status(), QString("Canceled."));
  QCOMPARE(window.form().last_outcome(), JobOutcome::kCancelled);
  QCOMPARE(window.dialogs, 1);
  QVERIFY(window.Button("cmdProcess")->isEnabled());
  // The whole first batch ran (a yield before it, one per rejection), the second did not.
  QCOMPARE(window.yields, 1 + 1024 + 1);

  const QByteArray log = ReadFile(dir.filePath("ERRORS.LOG"));
  QCOMPARE(log.count("File: "), 1);
  // The rest of the batch is logged, then the cancel line ends the log.
  QCOMPARE(log.count("\r\n\r\nJob canceled at 3/9/2024 4:05:06 PM.\r\n"), 1);
  QVERIFY(log.endsWith("\r\n\r\nJob canceled at 3/9/2024 4:05:06 PM.\r\n"));
  QVERIFY(log.indexOf("Record 1,024: ") < log.indexOf("Job canceled at "));
  QVERIFY(!log.contains("Record 1,025: "));
  QVERIFY(!log.contains("Job completed"));
}

// After a Cancel the job still finishes its batch under the rules it started with: the
// options and Exit stay disabled until it has returned, and a change of the version
// check box in the meantime changes nothing for the job.
void MainWindowTest::optionsStayLockedUntilTheCancelledJobReturns() {
  QTemporaryDir dir;
  const QString path = dir.filePath("db.txt");
  QByteArray text;
  for (int i = 0; i < 2000; ++i) text += "abc;Soup\r\n";  // non-numeric for version 3
  WriteFile(path, text);
  TestWindow window;
  window.Form_Load("");
  window.dialog_answer = Native(path);
  auto* version = window.findChild<QCheckBox*>("chkVer2");
  QStringList enabled_after_cancel;
  window.on_yield = [&](int yield) {
    if (yield == 5) window.PostClick("cmdProcess");
    if (yield == 7) {
      for (const char* name : {"cmdExit", "cmdViewLog", "chkVer2", "fraOptions"}) {
        if (window.findChild<QWidget*>(name)->isEnabled()) enabled_after_cancel << name;
      }
      QTest::mouseClick(version, Qt::LeftButton);  // refused: the box is disabled
      if (!version->isChecked()) enabled_after_cancel << "chkVer2 (clicked)";
      version->setChecked(false);  // a change the job must not follow
    }
  };

  window.Button("cmdProcess")->click();

  QCOMPARE(enabled_after_cancel, QStringList());
  QCOMPARE(window.form().last_outcome(), JobOutcome::kCancelled);
  QCOMPARE(window.Status(), QString("Canceled."));
  QVERIFY(window.messages.empty());
  const QByteArray log = ReadFile(dir.filePath("ERRORS.LOG"));
  QCOMPARE(log.count("Barcode field is non-numeric."), 1024);
  for (const char* name : {"cmdExit", "cmdViewLog", "chkVer2", "fraOptions"}) {
    QVERIFY2(window.findChild<QWidget*>(name)->isEnabled(), name);
  }
}

// Counts the paint events of one widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

// A burst of rejections sets the status line once a line, but the screen catches up at
// most a few dozen times a second; pending events are still dispatched at every yield,
// so a Cancel posted during a batch lands within that batch. No count shown late
// replaces the final status.
void MainWindowTest::rejectionsRepaintTheStatusAtMostAFewDozenTimesASecond() {
  QTemporaryDir dir;
  const QString path = dir.filePath("db.txt");
  WriteFile(path, Records(1, 5000));
  TestWindow window;
  window.Form_Load("");
  window.dialog_answer = Native(path);
  PaintCounter label(window.findChild<QLabel*>("lblProgressMsg"));
  QElapsedTimer clock;
  clock.start();

  window.Button("cmdProcess")->click();

  const qint64 elapsed_ms = clock.elapsed();
  // "Status", "Processing: 0 errors.", the finalizing step and the counts at the end,
  // and 30 counts a second between them.
  QVERIFY2(label.paints <= 10 + elapsed_ms * 40 / 1000,
           qPrintable(QString("%1 paints in %2 ms").arg(label.paints).arg(elapsed_ms)));
  QCOMPARE(window.Status(), QString("5,001 records processed; 5,000 errors. "));
  QTest::qWait(100);
  QCOMPARE(window.Status(), QString("5,001 records processed; 5,000 errors. "));

  // Line 1 is accepted, line n > 1 rejected at yield n + (the batches before its own):
  // a Cancel posted at the yield of line 2,998 (in the third batch) is handled there,
  // and the rest of that batch is still processed.
  window.on_yield = [&](int yield) {
    if (yield == 3000) window.PostClick("cmdProcess");
  };
  window.yields = 0;
  window.Button("cmdProcess")->click();

  QCOMPARE(window.form().last_outcome(), JobOutcome::kCancelled);
  const QByteArray log = ReadFile(dir.filePath("ERRORS.LOG"));
  const qsizetype cancel_at = log.indexOf("Job canceled at ");
  QVERIFY(cancel_at > 0);
  QVERIFY(log.indexOf("Record 3,072: ") < cancel_at);
  QVERIFY(log.endsWith(".\r\n") && log.indexOf("\r\n", cancel_at) == log.size() - 2);
  QVERIFY(!log.contains("Record 3,073: "));
  QCOMPARE(window.Status(), QString("Canceled."));
  QTest::qWait(100);
  QCOMPARE(window.Status(), QString("Canceled."));
}

void MainWindowTest::cancelledDialogLeavesStatus() {
  QTemporaryDir dir;
  const QString path = dir.filePath("db.txt");
  WriteFile(path, Records(3, 1));
  TestWindow window;
  window.Form_Load("");
  window.dialog_answer = Native(path);
  window.Button("cmdProcess")->click();
  QCOMPARE(window.Status(), QString("4 records processed; 1 errors. "));

  window.dialog_answer.clear();
  window.Button("cmdProcess")->click();

  QCOMPARE(window.dialogs, 2);
  QCOMPARE(window.Status(), QString("Status"));
  QCOMPARE(window.form().last_result().errors, 0);
  QCOMPARE(window.Button("cmdProcess")->text(), QString("&Process Database..."));
  QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
  QVERIFY(window.Button("cmdExit")->isEnabled());
  QVERIFY(window.findChild<QCheckBox*>("chkVer2")->isEnabled());
  QVERIFY(window.messages.empty());
}

void MainWindowTest::viewLog_data() {
  QTest::addColumn<bool>("input_exists");
  QTest::addColumn<bool>("viewer_starts");
  QTest::addColumn<bool>("viewer_called");
  QTest::addColumn<QString>("message");  // of the View Log click; empty for none

  QTest::newRow("log of the job") << true << true << true << "";
  QTest::newRow("no viewer") << true << false << true << "No program could be started";
  QTest::newRow("job failed before its log") << false << true << false << "Log file not found.  ";
}

void MainWindowTest::viewLog() {
  QFETCH(bool, input_exists);
  QFETCH(bool, viewer_starts);
  QFETCH(bool, viewer_called);
  QFETCH(QString, message);
  QTemporaryDir dir;
  const QString path = dir.filePath("db.txt");
  if (input_exists) WriteFile(path, Records(2, 0));
  TestWindow window;
  window.Form_Load("");
  window.dialog_answer = Native(path);
  window.viewer_starts = viewer_starts;
  window.Button("cmdProcess")->click();
  const std::size_t job_messages = window.messages.size();
  QCOMPARE(job_messages, input_exists ? 0u : 1u);  // "Error: " for the missing input

  window.Button("cmdViewLog")->click();

  const std::string log_path = Native(dir.filePath("ERRORS.LOG"));
  QCOMPARE(window.viewer_paths,
           viewer_called ? std::vector<std::string>{log_path} : std::vector<std::string>{});
  if (message.isEmpty()) {
    QCOMPARE(window.messages.size(), job_messages);
  } else {
    QCOMPARE(window.messages.size(), job_messages + 1);
    QVERIFY(QString::fromStdString(window.messages.back().first).startsWith(message));
    QCOMPARE(window.messages.back().second, MessageIcon::kExclamation);
  }
}

// Closing the window while a job runs cancels the job and closes once it has returned;
// no file is pulled from under the job.
void MainWindowTest::closeDuringJobCancelsThenCloses() {
  QTemporaryDir dir;
  const QString path = dir.filePath("db.txt");
  WriteFile(path, Records(0, 2000));
  TestWindow window;
  window.Form_Load("");
  window.dialog_answer = Native(path);
  bool visible_after_close = false;
  bool pending_after_close = false;
  window.on_yield = [&](int yield) {
    if (yield == 3) QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
    if (yield == 4) {
      visible_after_close = window.isVisible();
      pending_after_close = window.close_pending();
    }
  };

  window.Button("cmdProcess")->click();

  QVERIFY(visible_after_close);
  QVERIFY(pending_after_close);
  QVERIFY(!window.isVisible());
  QCOMPARE(window.Status(), QString("Canceled."));
  const QByteArray log = ReadFile(dir.filePath("ERRORS.LOG"));
  QVERIFY(log.contains("Job canceled at "));
  QVERIFY(log.contains("Record 1,024: "));  // the batch finished writing its log
  QVERIFY(!log.contains("Job completed"));
}

void MainWindowTest::commandLineLoadRunsJobAndCloses() {
  QTemporaryDir dir;
  const QString path = dir.filePath("db.txt");
  WriteFile(path, Records(5, 0));
  TestWindow window;

  QVERIFY(window.Form_Load("\"" + Native(path) + "\" /n"));

  QCOMPARE(window.dialogs, 0);
  QVERIFY(!window.isVisible());
  QCOMPARE(window.form().last_outcome(), JobOutcome::kCompleted);
  QVERIFY(QFile::exists(dir.filePath("BARCODES.DAT")));
  QVERIFY(ReadFile(dir.filePath("ERRORS.LOG"))
              .contains("Compiled for version 3 database without encryption."));

  // A file without a record: the reason in a box, then the window goes; exit status 2,
  // as corvane-cli's.
  WriteFile(path, QByteArray());
  TestWindow empty;
  QVERIFY(empty.Form_Load(Native(path)));
  QCOMPARE(empty.messages.size(), std::size_t{1});
  QVERIFY(empty.messages[0].first.rfind("No record was accepted: the file is empty.", 0) == 0);
  QCOMPARE(empty.messages[0].second, MessageIcon::kExclamation);
  QCOMPARE(ExitStatusOf(empty.form().last_outcome()), 2);

  // Switches alone ask for the file; a cancelled dialog ends the program all the same.
  TestWindow asking;
  QVERIFY(asking.Form_Load("/3"));
  QCOMPARE(asking.dialogs, 1);
  QVERIFY(!asking.isVisible());
  QCOMPARE(asking.form().last_outcome(), JobOutcome::kNone);
  QCOMPARE(asking.Status(), QString("Status"));
}

// The real message box of a failed job, closed as soon as it shows.
struct SeenBox {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text;
  QPoint centre;
  QPoint window_centre;
};

SeenBox ConfirmNextBox(QWidget& window, const std::function<void()>& action) {
  SeenBox seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    seen = {box->icon(), box->text(), box->frameGeometry().center(),
            window.frameGeometry().center()};
    box->accept();
  });
  poll.start(10);
  action();
  return seen;
}

// A failure's box carries the exclamation icon, and the status line names the failure
// as the box does. Given a file on its command line, the window closes after the job;
// the box stands centred on the window, which stands centred on its screen.
void MainWindowTest::failureBoxIsCentredWithExclamation() {
  QTemporaryDir dir;
  const std::string missing = Native(dir.filePath("missing.txt"));
  MainWindow window(std::make_unique<FixedLocale>());
  const SeenBox seen = ConfirmNextBox(window, [&] { QVERIFY(window.Form_Load(missing)); });
  QCOMPARE(seen.icon, QMessageBox::Warning);
  QVERIFY2(seen.text.startsWith("Error: cannot open '"), qPrintable(seen.text));
  QVERIFY2((seen.centre - seen.window_centre).manhattanLength() <= 4,
           qPrintable(QString("box centre %1,%2, window centre %3,%4")
                          .arg(seen.centre.x())
                          .arg(seen.centre.y())
                          .arg(seen.window_centre.x())
                          .arg(seen.window_centre.y())));
  const QPoint screen_centre = window.screen()->availableGeometry().center();
  QVERIFY((seen.window_centre - screen_centre).manhattanLength() <= 4);
  QVERIFY(!window.isVisible());

  // A reason longer than the status line: the line may cut it, its tooltip and the
  // box hold all of it.
  MainWindow clicked(std::make_unique<FixedLocale>());
  clicked.Form_Load("");
  const std::string long_missing =
      Native(dir.filePath(QString(150, QLatin1Char('x')) + QStringLiteral(".txt")));
  clicked.form().state().CommandFile = long_missing;
  const SeenBox clicked_box = ConfirmNextBox(clicked, [&] { clicked.cmdProcess_Click(); });
  QCOMPARE(clicked_box.icon, QMessageBox::Warning);
  QVERIFY(clicked_box.text.startsWith("Error: cannot open '"));
  QVERIFY(clicked_box.text.contains(QString(150, QLatin1Char('x'))));
  const QLabel* status = clicked.findChild<QLabel*>("lblProgressMsg");
  QCOMPARE(status->text(), clicked_box.text);
  QCOMPARE(status->toolTip(), clicked_box.text);
}

void MainWindowTest::progressMapsInt64OntoInt() {
  TestWindow window;
  window.Form_Load("");
  QProgressBar* bar = window.Bar();

  window.SetProgressMaximum(8);
  window.SetProgressValue(7);
  QCOMPARE(window.ProgressMaximum(), std::int64_t{8});
  QCOMPARE(bar->maximum(), 8);
  QCOMPARE(bar->value(), 7);

  const std::int64_t huge = std::int64_t{1} << 40;
  window.SetProgressMaximum(huge + 1);
  window.SetProgressValue(huge / 2);
  QCOMPARE(window.ProgressMaximum(), huge + 1);
  QVERIFY(bar->maximum() <= INT_MAX);
  QVERIFY(bar->maximum() > INT_MAX / 2);
  QCOMPARE(bar->value(), bar->maximum() / 2);
  window.SetProgressValue(window.ProgressMaximum());
  QCOMPARE(bar->value(), bar->maximum());

  window.SetProgressMaximum(INT_MAX);
  window.SetProgressValue(INT_MAX);
  QCOMPARE(bar->maximum(), INT_MAX);
  QCOMPARE(bar->value(), INT_MAX);
}

// The icon is compiled in: a build that lost the resource would show the platform's
// default icon without any other sign.
void MainWindowTest::windowIconHasEverySize() {
  TestWindow window;
  window.Form_Load("");
  const QIcon icon = window.windowIcon();
  QVERIFY(!icon.isNull());
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
    QCOMPARE(icon.pixmap(QSize(size, size)).size(), QSize(size, size));
  }
}

// The progress bar has a name for AT-SPI, and the status label's result is announced
// when the job ends.
void MainWindowTest::screenReadersFindTheBarAndHearTheResult() {
  TestWindow window;
  window.Form_Load("");
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(window.Bar());
  QVERIFY(bar != nullptr);
  QCOMPARE(bar->text(QAccessible::Name), QString("Progress"));

  QTemporaryDir dir;
  WriteFile(dir.filePath("db.txt"), Records(3, 1));
  window.dialog_answer = Native(dir.filePath("db.txt"));
  window.Button("cmdProcess")->click();
  const auto& updates = window.accessibility_updates;
  const auto announced = std::find_if(updates.begin(), updates.end(), [](const auto& u) {
    return u.type == QAccessible::NameChanged && u.object == "lblProgressMsg" &&
           u.text == "4 records processed; 1 errors. ";
  });
  QVERIFY(announced != updates.end());
}

// A file dropped from a file manager is compiled as if the dialog had chosen it, once
// the drop is over; several files at once are refused with a word.
void MainWindowTest::droppedFileStartsAJob() {
  QTemporaryDir dir;
  const QString path = dir.filePath("db.txt");
  WriteFile(path, Records(2, 0));
  TestWindow window;
  window.Form_Load("");
  auto drop = [&window](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
    QVERIFY(event.isAccepted());
  };
  drop({QUrl::fromLocalFile(path)});
  QCOMPARE(window.form().last_outcome(), JobOutcome::kNone);  // not inside the drop
  QTRY_COMPARE(window.form().last_outcome(), JobOutcome::kCompleted);
  QCOMPARE(window.dialogs, 0);
  QCOMPARE(window.Status(), QString("2 records processed; 0 errors. "));
  QVERIFY(QFile::exists(dir.filePath("BARCODES.DAT")));

  drop({QUrl::fromLocalFile(path), QUrl::fromLocalFile(dir.filePath("other.txt"))});
  QTRY_COMPARE(window.messages.size(), std::size_t{1});
  QCOMPARE(window.messages[0].first, std::string(kOneFileAtATimeMessage));
}

// The box of a completed command-line job that rejected lines: OK is its default
// button, and it closes by itself when nobody answers.
void MainWindowTest::closingBoxClosesWithEnterOrByItself() {
  QTemporaryDir dir;
  const QString path = dir.filePath("db.txt");
  WriteFile(path, Records(2, 1));
  TestWindow command_line;
  QVERIFY(command_line.Form_Load(Native(path)));
  QCOMPARE(command_line.closing_messages.size(), std::size_t{1});
  QVERIFY(command_line.messages.empty());

  MainWindow window(std::make_unique<FixedLocale>());
  window.Form_Load("");
  bool entered = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || entered) return;
    entered = true;
    QTest::keyClick(box, Qt::Key_Return);
  });
  poll.start(10);
  window.ShowClosingMessage("3 records processed; 1 errors.");
  QVERIFY(entered);
  poll.stop();
  // Nobody answers this one.
  window.ShowClosingMessage("3 records processed; 1 errors.");
}

// Enter on the check box starts a job (the file dialog asks); on View Log it opens
// the log.
void MainWindowTest::enterPressesTheFocusedButtonElseProcess() {
  TestWindow window;
  window.Form_Load("");
  auto* version = window.findChild<QCheckBox*>("chkVer2");
  version->setFocus();
  QTest::keyClick(version, Qt::Key_Return);
  QCOMPARE(window.dialogs, 1);
  window.Button("cmdViewLog")->setFocus();
  QTest::keyClick(window.Button("cmdViewLog"), Qt::Key_Enter);
  QCOMPARE(window.dialogs, 1);
  QCOMPARE(window.viewer_paths.size() + window.messages.size(), std::size_t{1});
}

}  // namespace corvane

QTEST_MAIN(corvane::MainWindowTest)
#include "main_window_test.moc"
