// frmMain, the program's one Qt window: its controls, load and unload, and the view
// that the job and the form report to. The job and button logic lives in MainForm.
#pragma once

#include <QWidget>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "program/job/form_view.h"
#include "program/job/main_form.h"
#include "program/platform/locale_format.h"
#include "program/window/window_geometry.h"

class QAccessibleEvent;
class QCheckBox;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace corvane {

class MainWindow : public QWidget, public FormView {
  Q_OBJECT

 public:
  // Uses the user's locale for counts and time stamps unless one is given.
  explicit MainWindow(std::unique_ptr<Locale> locale = SystemLocale(), QWidget* parent = nullptr);
  ~MainWindow() override;

  // The window's load: option defaults, caption, shows the window, then takes the
  // command line. With a command text that is not blank, runs the Process action and
  // unloads the window; returns true in that case (the program is then over).
  bool Form_Load(std::string_view command_text);
  // The same for a command line already taken apart (WindowCommandLine).
  bool Form_Load(const CommandLine& command);

  MainForm& form() { return form_; }
  const MainForm& form() const { return form_; }
  // True between a close request during a job and the close once the job returned.
  bool close_pending() const { return form_.close_pending(); }

  // The job's observer. A burst of rejections sets the status text, yields
  // and repaints once a line: the text is kept every time, but the screen catches up
  // at most every kScreenInterval, while pending events are dispatched at every yield,
  // so that a Cancel still acts within the batch.
  void SetStatusText(const std::string& text) override;
  void SetProgressMaximum(std::int64_t maximum) override;
  void SetProgressValue(std::int64_t value) override;
  std::int64_t ProgressMaximum() const;
  void ProcessPendingEvents() override;
  void Repaint() override;
  bool Version3Option() const override;
  bool EncryptOption() const override;
  // A modal QMessageBox; tests override it so that nothing blocks.
  void ShowMessage(const std::string& text, MessageIcon icon) override;
  // Moves the window aside once, by a title bar's height down and right: a window that
  // waits for another one's job would otherwise stand on top of it.
  void WaitingStarted() override;

  // Window-only operations of the Process, View Log and Exit logic.
  void SetProcessCaption(const std::string& caption) override;
  void SetVersion3Option(bool checked) override;
  void SetJobControlsEnabled(bool enabled) override;
  void SetBusyPointer(bool busy) override;
  void FocusProcessButton() override;
  // The platform's open-file dialog; tests override it.
  std::string SelectDatabaseFile() override;
  // The desktop's default application for the log (notepad.exe on Windows); tests
  // override it.
  bool StartLogViewer(const std::string& path) override;
  // A QMessageBox that a timer accepts after kClosingMessageSeconds; tests override it.
  void ShowClosingMessage(const std::string& text) override;
  // Tells the accessibility clients (AT-SPI) that the status label's text changed.
  void AnnounceStatus() override;

 public slots:
  void cmdProcess_Click();
  void cmdViewLog_Click();
  void cmdExit_Click();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Hands an event to the accessibility clients; tests override it, since the
  // offscreen platform has none to hand it to.
  virtual void UpdateAccessibility(QAccessibleEvent* event);
  // Files dragged from a file manager: one local file is taken, as the file dialog's.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Enter presses the push button that has the focus, else Process Database..., the
  // default button, as in a dialog box.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void CreateControls();
  // True when the screen was last brought up to date kScreenInterval ago or earlier.
  bool ScreenUpdateDue() const;
  // Puts the kept status text on the label.
  void ShowStatus();
  // MainForm's unload, which decides; the view also keeps Process disabled while a
  // cancelled job finishes.
  bool Form_Unload();
  // After the form's Process logic has returned: Process stays disabled while a
  // cancelled job finishes, a pending close happens, otherwise Process has the focus.
  void AfterProcessAction();

  std::unique_ptr<Locale> locale_;
  MainForm form_;

  QWidget* Picture1_ = nullptr;
  QLabel* lblProgressMsg_ = nullptr;
  QProgressBar* barProgress_ = nullptr;
  QGroupBox* fraOptions_ = nullptr;
  QWidget* picOptions_ = nullptr;
  QCheckBox* chkVer2_ = nullptr;
  QCheckBox* chkEncrypt_ = nullptr;
  QPushButton* cmdProcess_ = nullptr;
  QPushButton* cmdViewLog_ = nullptr;
  QPushButton* cmdExit_ = nullptr;

  // The job's progress range and value as the job set them; the bar shows them
  // shifted right by progress_shift_.
  std::int64_t progress_maximum_ = 100;
  int progress_shift_ = 0;

  // The status text the job set last, and whether the label still shows an older one.
  std::string status_text_;
  bool status_pending_ = false;
  std::chrono::steady_clock::time_point last_screen_update_{};
  // Shows a pending status text once the interval is over, should no yield come.
  QTimer* status_timer_ = nullptr;
  bool stepped_aside_ = false;
};

}  // namespace corvane
