// The Process and View Log logic of the main window, and the compile job driver.
#include "program/job/main_form.h"

#include <cstdint>
#include <new>

#include "program/database/database_format.h"
#include "program/job/command_line.h"
#include "program/platform/job_error.h"

namespace corvane {
namespace {

// The progress bar counts blocks of this many input bytes.
constexpr std::int64_t kProgressBlock = 128;

// The name of the job file in work_folder that path is (by any name or link to it), or
// nullptr. The job deletes or replaces every one of them, its input included were it
// one, so such an input is refused before anything is touched.
const char* JobFileNamedBy(FileSystem& fs, const std::string& path,
                           const std::string& work_folder) {
  const char* const names[] = {kTempFileNames[0], kTempFileNames[1], kTempFileNames[2],
                               kTempFileNames[3], kTempFileNames[4], kLogFileName,
                               kDatabaseFileName};
  for (const char* name : names) {
    if (fs.SameFile(path, work_folder + name)) return name;
  }
  return nullptr;
}

}  // namespace

std::string WorkFolderOf(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return path.substr(0, i);
  }
  return std::string();
}

MainForm::MainForm(FormView& view, const Locale& locale, FileSystem& fs)
    : view_(view), locale_(locale), fs_(fs), log_(locale) {}

// Unloading closes every open file; the temporary files belong to a job's clean-up.
MainForm::~MainForm() {
  input_.reset();
  log_.Abandon();
  if (database_) database_->Abandon();
}

bool MainForm::TakeCommandLine(std::string_view command_text) {
  CommandLine command = ParseCommandLine(command_text);
  if (!command.given) {
    view_.FocusProcessButton();
    return false;
  }
  state_.CommandFile = command.path;
  view_.SetVersion3Option(command.version3);
  return true;
}

void MainForm::cmdProcess_Click() {
  if (state_.JobRunning) {
    // Cancel: the job notices the cleared flag at its next check point. A log that
    // cannot take the line fails the job at its next write.
    try {
      log_.WriteCancel();
    } catch (const JobError&) {
    }
    state_.JobRunning = false;
    CommonEnding();
    return;
  }
  // A cancelled job may still be finishing its batch below this call.
  if (job_active_) return;

  view_.SetStatusText("Status");
  state_.ErrorCount = 0;
  view_.SetJobControlsEnabled(false);
  view_.SetBusyPointer(true);
  if (state_.CommandFile.empty()) state_.CommandFile = view_.SelectDatabaseFile();
  if (!state_.CommandFile.empty()) {
    view_.SetProcessCaption(kCancelCaption);
    if (RunCompileJob(state_.CommandFile)) {
      std::string separator = locale_.ThousandsSeparator();
      view_.SetStatusText(FormatCount(state_.RecordCount, separator) + " records processed; " +
                          FormatCount(state_.ErrorCount, separator) + " errors. ");
    } else {
      view_.SetStatusText("Canceled.");
    }
  }
  CommonEnding();
}

void MainForm::CommonEnding() {
  view_.SetProcessCaption(kProcessCaption);
  view_.SetJobControlsEnabled(true);
  view_.SetBusyPointer(false);
  view_.SetProgressValue(0);
  state_.CommandFile.clear();
  view_.FocusProcessButton();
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
  bool completed = false;
  bool failed = false;
  job_active_ = true;
  last_error_.clear();
  last_outcome_ = JobOutcome::kCancelled;
  if (const char* own = JobFileNamedBy(fs_, path, WorkFolderOf(path)); own != nullptr) {
    // Not even the clean-up may run: it would delete a temporary file given as input.
    failed = true;
    state_.WorkFolder = WorkFolderOf(path);
    last_error_ = "cannot compile '" + path + "': it is the job's own file " + own +
                  ", which the job deletes or replaces; give the database another name";
  } else {
    try {
      RunJobSteps(path, completed);
      input_.reset();
      if (log_.is_open()) log_.Close();
    } catch (const JobError& error) {
      failed = true;
      last_error_ = error.what();
    } catch (const std::bad_alloc&) {
      failed = true;
      last_error_ = "out of memory while compiling '" + path + "'";
    }
    CleanUp();
  }
  job_active_ = false;
  if (failed) {
    completed = false;
    last_outcome_ = JobOutcome::kFailed;
    view_.ShowMessage("Error: " + last_error_, MessageIcon::kNone);
  } else if (completed) {
    last_outcome_ = JobOutcome::kCompleted;
  }
  return completed;
}

void MainForm::RunJobSteps(const std::string& path, bool& completed) {
  state_.BatchLines.Reset();
  state_.JobRunning = true;
  completed = false;
  state_.WorkFolder = WorkFolderOf(path);
  DeleteTempFiles();
  OpenJobFiles(path);
  view_.SetStatusText("Processing: 0 errors.");
  view_.SetProgressMaximum(input_->length() / kProgressBlock + 1);
  view_.ProcessPendingEvents();

  BatchContext context{view_, log_, *database_, locale_};
  const bool version3 = view_.Version3Option();
  int first_slot = 1;
  if (version3) {
    state_.RecordCount = 0;
  } else {
    state_.BatchLines[1] = kVersion1Sentinel;
    state_.RecordCount = -1;
    first_slot = 2;
  }
  for (;;) {
    FillBatch(first_slot);
    first_slot = 1;
    if (!batch_processor_.ProcessBatch(state_, context)) {
      last_outcome_ = JobOutcome::kEmptyInput;
      return;
    }
    view_.SetProgressValue(lines_.position() / kProgressBlock);
    view_.ProcessPendingEvents();
    view_.Repaint();
    if (!state_.JobRunning) return;
    if (lines_.AtEnd()) break;
  }
  if (version3) {
    view_.SetStatusText("Processing: finalizing files.");
    view_.FinishingStarted();
    view_.ProcessPendingEvents();
    view_.Repaint();
  }
  // Puts the new database in place; a cancel during the finalizing yield above does
  // not stop it.
  database_->Finish();
  database_.reset();
  if (!state_.JobRunning) return;

  view_.SetProgressValue(view_.ProgressMaximum());
  completed = true;
  log_.WriteCompletion(state_.RecordCount, state_.ErrorCount);
}

void MainForm::OpenJobFiles(const std::string& path) {
  input_ = fs_.OpenInput(path);
  lines_.Start(*input_);

  log_.Create(fs_, state_.WorkFolder + kLogFileName);
  const bool version3 = view_.Version3Option();
  log_.WriteHeader(path, version3, view_.EncryptOption());
  database_ = CreateDatabaseBuilder(fs_, version3, state_.WorkFolder, &state_.RecordCount);
}

void MainForm::DeleteTempFiles() {
  for (const char* name : kTempFileNames) fs_.DeleteIfPresent(state_.WorkFolder + name);
}

void MainForm::CleanUp() noexcept {
  input_.reset();
  // The log keeps what was written before a failure.
  try {
    if (log_.is_open()) log_.Close();
  } catch (const JobError&) {
    log_.Abandon();
  }
  if (database_) {
    database_->Abandon();
    database_.reset();
  }
  try {
    DeleteTempFiles();
  } catch (const JobError&) {
    // A leftover temporary file is removed by the next job in this folder.
  }
  state_.JobRunning = false;
}

void MainForm::FillBatch(int first_slot) {
  state_.BatchLines.set_upper_bound(kBatchCapacity);
  for (int i = first_slot; i <= kBatchCapacity; ++i) {
    if (lines_.AtEnd()) {
      state_.BatchLines.set_upper_bound(i - 1);
      return;
    }
    lines_.ReadLine(state_.BatchLines[i]);
  }
}

}  // namespace corvane
