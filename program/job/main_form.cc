// The Process, View Log and Exit logic of the main window, and its command line.
#include "program/job/main_form.h"

#include "program/job/job_log.h"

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
  const std::int64_t records = last_result_.records;
  const std::int64_t errors = last_result_.errors;
  switch (last_result_.outcome) {
    case JobOutcome::kNoRecordAccepted: {
      std::string text =
          no_record_text_ + "\n\n" + folder + kDatabaseFileName + " was left as it was.";
      if (errors > 0) {
        text += " Why each line was rejected is in " + folder + kLogFileName + ".";
      }
      view_.ShowMessage(text, MessageIcon::kExclamation);
      break;
    }
    case JobOutcome::kCompleted:
      if (errors > 0) {
        const std::string separator = locale_.ThousandsSeparator();
        view_.ShowClosingMessage(FormatCount(records, separator) + " records processed; " +
                                 FormatCount(errors, separator) + " errors.\n\n" +
                                 "The rejected lines were left out of " + folder +
                                 kDatabaseFileName + "; why each was rejected is in " + folder +
                                 kLogFileName + ".");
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
  if (job_running()) {
    // Cancel: the job stops at its next check point.
    job_->Cancel();
    CommonEnding();
    return;
  }
  // A cancelled job may still be finishing its batch below this call.
  if (job_active()) return;

  view_.SetStatusText("Status");
  // A start attempt forgets the last job's counts, whether or not a job follows.
  last_result_ = CompileResult();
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
      view_.SetStatusText(FormatCount(last_result_.records, separator) + " records processed; " +
                          FormatCount(last_result_.errors, separator) + " errors. " +
                          last_result_.number_format_hint);
    } else if (last_result_.outcome == JobOutcome::kNoRecordAccepted) {
      view_.SetStatusText(no_record_text_);
    } else if (last_result_.outcome == JobOutcome::kFailed) {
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
  if (job_running()) cmdProcess_Click();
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
  CompileRequest request;
  // The caller's variable may be cleared while the job runs (a Cancel click does).
  request.input_path = path_argument;
  // The check boxes may change while the job finishes; the job keeps what they were.
  request.options.version3 = view_.Version3Option();
  request.options.encrypt = view_.EncryptOption();
  request.tuning = tuning_;
  last_error_.clear();
  no_record_text_.clear();
  last_result_ = CompileResult();
  last_result_.outcome = JobOutcome::kCancelled;
  CompileJob job(request, view_, locale_, fs_);
  job_ = &job;
  // Whatever Run throws, no pointer to the job outlives it.
  struct Forget {
    CompileJob*& job;
    ~Forget() { job = nullptr; }
  } forget{job_};
  last_result_ = job.Run();
  job_ = nullptr;
  state_.WorkFolder = last_result_.work_folder;
  if (last_result_.outcome == JobOutcome::kFailed) {
    last_error_ = last_result_.message;
    view_.ShowMessage("Error: " + last_error_, MessageIcon::kExclamation);
  } else if (last_result_.outcome == JobOutcome::kNoRecordAccepted) {
    no_record_text_ = last_result_.message;
  }
  return last_result_.outcome == JobOutcome::kCompleted;
}

}  // namespace corvane
