// The window operations the job logic calls, and the window-only operations the
// start/cancel logic of the Process button needs. No toolkit header: the Qt window,
// the Win32 window, the console program and the test doubles each implement this
// interface.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

enum class MessageIcon { kNone, kExclamation };

// How long a box of ShowClosingMessage stays up unless confirmed earlier.
inline constexpr int kClosingMessageSeconds = 8;

// What a running job may ask of the window. Every call happens on the job's thread.
class WindowOperations {
 public:
  virtual ~WindowOperations() = default;

  // Caption of the status line (lblProgressMsg).
  virtual void SetStatusText(const std::string& text) = 0;
  // 0: the input's size is unknown (a pipe); the values then count on past it.
  virtual void SetProgressMaximum(std::int64_t maximum) = 0;
  virtual void SetProgressValue(std::int64_t value) = 0;
  virtual std::int64_t ProgressMaximum() const = 0;
  // Dispatches every queued window event (a Cancel click among them) and returns.
  virtual void ProcessPendingEvents() = 0;
  virtual void Repaint() = 0;
  // chkVer2: true for a version 3 job.
  virtual bool Version3Option() const = 0;
  // chkEncrypt: hidden and cleared; nothing sets it.
  virtual bool EncryptOption() const = 0;
  // Modal box titled "Corvane" with an OK button; returns when confirmed.
  virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;
  // The job has shown "Processing: finalizing files." and starts the last step; a view
  // that treats that status apart learns it here, not by comparing texts.
  virtual void FinishingStarted() {}
  // A line about how the input is read (its fields separated by commas, say) or how the
  // folder is locked, once a job, before its first batch. The console shows it; a
  // window need not.
  virtual void ShowInputNote(const std::string& /*text*/) {}
  // The job has found another one compiling in its folder and waits for it (the
  // waiting status shows). A window that may stand where that job's window stands
  // steps aside here.
  virtual void WaitingStarted() {}
};

// The window as the Process, View Log and Exit logic sees it.
class FormView : public WindowOperations {
 public:
  virtual void SetProcessCaption(const std::string& caption) = 0;
  // Checks or clears chkVer2 (command-line switches).
  virtual void SetVersion3Option(bool checked) = 0;
  // cmdExit, cmdViewLog, chkEncrypt, chkVer2 and fraOptions, in this order.
  virtual void SetJobControlsEnabled(bool enabled) = 0;
  virtual void SetBusyPointer(bool busy) = 0;
  virtual void FocusProcessButton() = 0;
  // Full path of the chosen file, or empty when the dialog was cancelled.
  virtual std::string SelectDatabaseFile() = 0;
  // Opens the log in a viewer without waiting for it; false when none could start.
  virtual bool StartLogViewer(const std::string& path) = 0;
  // A box titled "Corvane" with an OK button (the default, for Enter) that closes by
  // itself after kClosingMessageSeconds; returns when it has closed.
  virtual void ShowClosingMessage(const std::string& text) = 0;
  // The status line now shows how a job ended: a screen reader is told to read it out.
  virtual void AnnounceStatus() {}
};

}  // namespace corvane
