// The main window's logic without its widgets: the job state, the Process button
// (start and cancel), View Log, and the compile job driver. The Qt window and the
// console program are two views of this object.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "program/database/record_writer.h"
#include "program/job/job_log.h"
#include "program/job/job_state.h"
#include "program/job/line_reader.h"
#include "program/job/process_batch.h"
#include "program/job/window_operations.h"
#include "program/platform/file_system.h"
#include "program/platform/locale_format.h"

namespace corvane {

inline constexpr char kApplicationTitle[] = "Corvane";
inline constexpr char kProcessCaption[] = "&Process Database...";
inline constexpr char kCancelCaption[] = "&Cancel";
inline constexpr char kLogNotFoundMessage[] = "Log file not found.  ";
// Followed by the log's path.
inline constexpr char kNoViewerMessage[] = "No program could be started to show the log file ";

// The folder part of path, up to and including its last separator, or empty.
std::string WorkFolderOf(const std::string& path);

enum class JobOutcome { kNone, kCompleted, kCancelled, kEmptyInput, kFailed };

class MainForm {
 public:
  // Every file of a job is reached through fs. REQUIRES: view, locale and fs outlive
  // the form.
  MainForm(FormView& view, const Locale& locale, FileSystem& fs = SystemFileSystem());
  ~MainForm();

  JobState& state() { return state_; }
  const JobState& state() const { return state_; }

  // The command-line steps of the window's load: sets CommandFile and the version
  // option from command_text. Returns true when the Process action is due (the text
  // was not blank); the caller then runs cmdProcess_Click.
  bool TakeCommandLine(std::string_view command_text);

  // Starts a job when none runs, cancels the running one otherwise. A click that
  // arrives after a cancel, while the cancelled job is still finishing, is ignored.
  void cmdProcess_Click();
  // Opens ERRORS.LOG of the work folder; program_folder (with its trailing separator)
  // is used when no job has set a work folder yet.
  void cmdViewLog_Click(const std::string& program_folder);

  // Runs one job over path; true when it completed.
  bool RunCompileJob(const std::string& path);
  void DeleteTempFiles();
  void OpenJobFiles(const std::string& path);

  // True while RunCompileJob is on the stack (also after a cancel, until it returns).
  bool job_active() const { return job_active_; }
  JobOutcome last_outcome() const { return last_outcome_; }
  // The description of the last failure (without "Error: ").
  const std::string& last_error() const { return last_error_; }

 private:
  void CommonEnding();
  void CleanUp() noexcept;
  void RunJobSteps(const std::string& path, bool& completed);
  // Fills BatchLines from first_slot on; cuts it back at the end of the input.
  void FillBatch(int first_slot);

  FormView& view_;
  const Locale& locale_;
  FileSystem& fs_;
  JobState state_;
  JobLog log_;
  std::unique_ptr<SequentialFile> input_;
  std::unique_ptr<DatabaseBuilder> database_;
  BatchProcessor batch_processor_;
  LineReader lines_;

  bool job_active_ = false;
  JobOutcome last_outcome_ = JobOutcome::kNone;
  std::string last_error_;
};

}  // namespace corvane
