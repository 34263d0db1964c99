// The form's view on a terminal: a status line with a progress bar on standard
// error (plain, rate-limited status lines when it is not a terminal), a stop signal
// (Ctrl-C, SIGTERM, SIGHUP) as the Cancel click, message boxes as lines on standard
// error.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "program/job/form_view.h"

namespace corvane {

class MainForm;

class ConsoleView : public FormView {
 public:
  // err receives progress and messages; interactive draws a bar that rewrites itself.
  ConsoleView(std::FILE* err, bool interactive);

  void set_form(MainForm* form) { form_ = form; }
  // Called from the handler of a stop signal (Ctrl-C, SIGTERM, SIGHUP) or, on Windows,
  // of a console event (on a thread of its own): the next yield clicks Cancel.
  static void RequestCancel();
  // Ends a status line drawn in place, so that later output starts on a new line.
  void FinishLine();
  // The last status text the form set.
  const std::string& status() const { return status_; }

  void SetStatusText(const std::string& text) override;
  void SetProgressMaximum(std::int64_t maximum) override;
  void SetProgressValue(std::int64_t value) override;
  void SetProgressRecords(std::int64_t records) override { records_ = records; }
  void ProcessPendingEvents() override;
  void Repaint() override { Draw(false); }
  bool Version3Option() const override { return version3_; }
  bool EncryptOption() const override { return false; }
  void ShowMessage(const std::string& text, MessageIcon icon) override;
  void FinishingStarted() override;
  void ShowInputNote(const std::string& text) override;

  void SetProcessCaption(const std::string&) override {}
  void SetVersion3Option(bool checked) override { version3_ = checked; }
  void SetJobControlsEnabled(bool) override {}
  void SetBusyPointer(bool) override {}
  void FocusProcessButton() override {}
  // There is no file dialog on a terminal.
  std::string SelectDatabaseFile() override { return std::string(); }
  bool StartLogViewer(const std::string&) override { return false; }
  // A line on standard error, as every message.
  void ShowClosingMessage(const std::string& text) override {
    ShowMessage(text, MessageIcon::kNone);
  }

 private:
  void Draw(bool force);
  // The running error count of a batch, as opposed to a milestone of the job.
  bool IsErrorCountStatus(const std::string& text) const;

  std::FILE* err_;
  bool interactive_;
  MainForm* form_ = nullptr;
  bool version3_ = true;
  std::string status_;
  std::string drawn_status_;
  std::int64_t maximum_ = 1;
  std::int64_t value_ = 0;
  // The lines the job has counted, shown for an input of unknown size.
  std::int64_t records_ = 0;
  bool line_open_ = false;
  // The job is in its finishing step: its status is a milestone.
  bool finishing_ = false;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace corvane
