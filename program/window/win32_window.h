// frmMain on Windows: the program's one window built from the Win32 common controls.
// It draws the form and forwards clicks; the job and button logic lives in MainForm.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "program/job/form_view.h"
#include "program/job/main_form.h"
#include "program/platform/locale_format.h"
#include "program/window/window_geometry.h"

namespace corvane {

class Win32Window final : public FormView {
 public:
  // REQUIRES: InitCommonControlsEx has run (Form_Initialize in win32_main.cc).
  Win32Window(HINSTANCE instance, std::unique_ptr<Locale> locale);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // The window's load: option defaults, caption, shows the window, then takes the
  // command line. With a command text that is not blank, runs the Process action and
  // unloads the window; returns true in that case (the program is then over).
  bool Form_Load(std::string_view command_text);
  // Dispatches messages until the window is gone.
  void RunMessageLoop();

  MainForm& form() { return form_; }

  // The job's observer. A burst of rejections sets the status text once a
  // line: the text is kept every time, but the label catches up at most every
  // kRepaintInterval (a timer shows the last one should no yield come).
  void SetStatusText(const std::string& text) override;
  void SetProgressMaximum(std::int64_t maximum) override;
  void SetProgressValue(std::int64_t value) override;
  void ProcessPendingEvents() override;
  void Repaint() override;
  bool Version3Option() const override;
  bool EncryptOption() const override;
  void ShowMessage(const std::string& text, MessageIcon icon) override;
  // Steps aside from another Corvane window that stands where this one does (two
  // windows opened on one folder), by a title bar's height down and right.
  void WaitingStarted() override;

  // Window-only operations of the Process, View Log and Exit logic.
  void SetProcessCaption(const std::string& caption) override;
  void SetVersion3Option(bool checked) override;
  void SetJobControlsEnabled(bool enabled) override;
  void SetBusyPointer(bool busy) override;
  void FocusProcessButton() override;
  std::string SelectDatabaseFile() override;
  // notepad.exe with the log's path, not waited for.
  bool StartLogViewer(const std::string& path) override;
  // A message box that a thread timer confirms after kClosingMessageSeconds.
  void ShowClosingMessage(const std::string& text) override;
  // EVENT_OBJECT_NAMECHANGE on the status label, for the screen readers.
  void AnnounceStatus() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // The frame paints its own background, which the window (WS_CLIPCHILDREN) leaves out.
  static LRESULT CALLBACK FrameProc(HWND frame, UINT message, WPARAM wparam, LPARAM lparam,
                                    UINT_PTR id, DWORD_PTR window);
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  void CreateControls();
  HWND CreateControl(const wchar_t* window_class, const char* caption, DWORD style, HWND parent,
                     int id, TwipRect place, DWORD extended_style = 0);
  void WidenToCaption(HWND check_box, int right_limit);
  void AddTooltip(HWND control, const char* text);
  // Names the progress bar for the screen readers, which find no caption on it.
  void NameProgressBar();

  void cmdProcess_Click();
  void cmdViewLog_Click();
  void cmdExit_Click();
  // MainForm's unload, which decides; the view also keeps Process disabled while a
  // cancelled job finishes.
  bool Form_Unload();
  // After the form's Process logic has returned: Process stays disabled while a
  // cancelled job finishes, a pending close happens, otherwise Process has the focus.
  void AfterProcessAction();
  // Gives the focus back to the control that had it when the window was deactivated
  // (Process when that one can take it no more), as a dialog box does.
  void RestoreFocus();
  // The push button with the focus is the default one (Enter); otherwise Process is.
  void UpdateDefaultButton();
  // The files of a WM_DROPFILES, in UTF-8.
  static std::vector<std::string> DroppedFiles(HDROP drop);
  // True when the label was last brought up to date kRepaintInterval ago or earlier.
  bool StatusUpdateDue() const;
  // Puts the kept status text on the label.
  void ShowStatus();

  HINSTANCE instance_;
  std::unique_ptr<Locale> locale_;
  MainForm form_;
  int dpi_x_ = 96;
  int dpi_y_ = 96;
  HFONT font_ = nullptr;

  // Picture1 and picOptions, the plain panels of the design, place the controls but are
  // no windows: a screen reader would find them as objects without a name.
  HWND frmMain_ = nullptr;
  HWND lblProgressMsg_ = nullptr;
  HWND barProgress_ = nullptr;
  HWND fraOptions_ = nullptr;
  HWND chkVer2_ = nullptr;
  HWND chkEncrypt_ = nullptr;
  HWND cmdProcess_ = nullptr;
  HWND cmdViewLog_ = nullptr;
  HWND cmdExit_ = nullptr;
  HWND tooltips_ = nullptr;
  // The control that had the focus when the window was last deactivated.
  HWND saved_focus_ = nullptr;
  // Files dropped, for the job that starts once the drop is over.
  std::vector<std::string> dropped_;

  std::int64_t progress_maximum_ = 100;
  int progress_shift_ = 0;
  bool busy_ = false;
  // Repaints requested by the job come at most this often; the status text itself is
  // always current and the next repaint shows it.
  std::chrono::steady_clock::time_point last_repaint_{};
  // The status text the job set last, and whether the label still shows an older one.
  std::string status_text_;
  std::string shown_status_;
  bool status_pending_ = false;
  std::chrono::steady_clock::time_point last_status_update_{};
};

}  // namespace corvane
