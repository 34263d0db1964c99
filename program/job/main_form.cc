// The Process, View Log and Exit logic of the main window, and its command line.
#include "program/job/main_form.h"

#include "program/job/job_log.h"
#include "program/records/rejected_lines.h"

namespace corvane {

MainForm::MainForm(FormView& view, const Locale& locale, FileSystem& fs)
    : view_(view), locale_(locale), fs_(fs) {}

bool MainForm::TakeCommandLine(std::string_view command_text) {
  return TakeCommandLine(ParseCommandLine(command_text));
}

bool MainForm::TakeCommandLine(const CommandLine& command) {
  if (!command.given) {
    view_.FocusProcessButton();
    return false;
  }
  state_.CommandFile = command.path;
  view_.SetVersion3Option(command.version3);
  return true;
}

void MainForm::RunCommandLineJob() {
  cmdProcess_Click();
  const std::string folder = state_.WorkFolder;
  switch (last_outcome_) {
    case JobOutcome::kNoRecordAccepted: {
      std::string text =
          no_record_text_ + "\n\n" + folder + kDatabaseFileName + " was left as it was.";
      if (state_.ErrorCount > 0) {
        text += " Why each line was rejected is in " + folder + kLogFileName + ".";
      }
      view_.ShowMessage(text, MessageIcon::kExclamation);
      break;
    }
    case JobOutcome::kCompleted:
      if (state_.ErrorCount > 0) {
        const std::string separator = locale_.ThousandsSeparator();
        view_.ShowClosingMessage(
            FormatCount(state_.RecordCount, separator) + " records processed; " +
            FormatCount(state_.ErrorCount, separator) + " errors.\n\n" +
            "The rejected lines were left out of " + folder + kDatabaseFileName +
            "; why each was rejected is in " + folder + kLogFileName + ".");
      }
      break;
    default:
      // A failure has shown its box; a cancel or a cancelled dialog was the user's.
      break;
  }
}

void MainForm::FilesDropped(const std::vector<std::string>& paths) {
  if (job_active() || choosing_file_ || paths.empty()) return;
  if (paths.size() > 1) {
    view_.ShowMessage(kOneFileAtATimeMessage, MessageIcon::kExclamation);
    return;
  }
  state_.CommandFile = paths.front();
  cmdProcess_Click();
}

void MainForm::cmdProcess_Click() {
  if (state_.JobRunning) {
    // Cancel: the job notices the cleared flag at its next check point.
    if (job_ != nullptr) job_->Cancel();
    state_.JobRunning = false;
    CommonEnding();
    return;
  }
  // A cancelled job may still be finishing its batch below this call.
  if (job_active()) return;

  view_.SetStatusText("Status");
  state_.ErrorCount = 0;
  view_.SetJobControlsEnabled(false);
  view_.SetBusyPointer(true);
  if (state_.CommandFile.empty()) {
    choosing_file_ = true;
    state_.CommandFile = view_.SelectDatabaseFile();
    choosing_file_ = false;
  }
  if (!state_.CommandFile.empty()) {
    view_.SetProcessCaption(kCancelCaption);
    // Space and Enter cancel from here on, whatever had the focus.
    view_.FocusProcessButton();
    if (RunCompileJob(state_.CommandFile)) {
      std::string separator = locale_.ThousandsSeparator();
      // Barcodes in a spreadsheet's number format: the user learns how to export them.
      const std::string hint = NumberFormatHint(state_.RejectedLines, separator);
      view_.SetStatusText(FormatCount(state_.RecordCount, separator) + " records processed; " +
                          FormatCount(state_.ErrorCount, separator) + " errors. " + hint);
    } else if (last_outcome_ == JobOutcome::kNoRecordAccepted) {
      view_.SetStatusText(no_record_text_);
    } else if (last_outcome_ == JobOutcome::kFailed) {
      view_.SetStatusText("Error: " + last_error_);
    } else {
      view_.SetStatusText("Canceled.");
    }
    view_.AnnounceStatus();
  }
  CommonEnding();
}

void MainForm::CommonEnding() {
  view_.SetProcessCaption(kProcessCaption);
  // After a cancel the job may still be finishing its batch below this call: the
  // options and Exit come back only once it has returned.
  if (!job_active()) view_.SetJobControlsEnabled(true);
  view_.SetBusyPointer(false);
  view_.SetProgressValue(0);
  state_.CommandFile.clear();
  view_.FocusProcessButton();
}

bool MainForm::Form_Unload() {
  if (!job_active()) {
    // The job's clean-up has closed every file it opened; nothing else is open.
    close_pending_ = false;
    return true;
  }
  if (state_.JobRunning) cmdProcess_Click();
  close_pending_ = true;
  return false;
}

void MainForm::cmdViewLog_Click(const std::string& program_folder) {
  if (state_.WorkFolder.empty()) state_.WorkFolder = program_folder;
  std::string path = state_.WorkFolder + kLogFileName;
  if (!fs_.Exists(path)) {
    view_.ShowMessage(kLogNotFoundMessage, MessageIcon::kExclamation);
  } else if (!view_.StartLogViewer(path)) {
    view_.ShowMessage(kNoViewerMessage + path, MessageIcon::kExclamation);
  }
  view_.FocusProcessButton();
}

bool MainForm::RunCompileJob(const std::string& path_argument) {
  // The caller's variable may be cleared while the job runs (a Cancel click does).
  const std::string path = path_argument;
  last_error_.clear();
  no_record_text_.clear();
  last_outcome_ = JobOutcome::kCancelled;
  last_job_wrote_log_ = false;
  CompileJob job(view_, locale_, fs_, state_, tuning_);
  job_ = &job;
  last_outcome_ = job.Run(path);
  job_ = nullptr;
  last_job_wrote_log_ = job.wrote_log();
  last_error_ = job.error();
  no_record_text_ = job.no_record_text();
  if (last_outcome_ == JobOutcome::kFailed) {
    view_.ShowMessage("Error: " + last_error_, MessageIcon::kExclamation);
  }
  return last_outcome_ == JobOutcome::kCompleted;
}

}  // namespace corvane
