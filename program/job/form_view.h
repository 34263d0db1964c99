// The window as the Process, View Log and Exit logic sees it: the job's observer, and
// what the form asks of its view beyond it (the options, the boxes, the controls). No
// toolkit header: the Qt window, the Win32 window, the console program and the test
// doubles each implement this interface.
#pragma once

#include <cstdint>
#include <string>

#include "program/job/job_observer.h"

namespace corvane {

enum class MessageIcon { kNone, kExclamation };

// How long a box of ShowClosingMessage stays up unless confirmed earlier.
inline constexpr int kClosingMessageSeconds = 8;

class FormView : public JobObserver {
 public:
  // chkVer2: true for a version 3 job. Read once as a job starts.
  virtual bool Version3Option() const = 0;
  // chkEncrypt: hidden and cleared; nothing sets it.
  virtual bool EncryptOption() const = 0;
  // Modal box titled "Corvane" with an OK button; returns when confirmed.
  virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;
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
