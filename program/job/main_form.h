// The main window's logic without its widgets: the job state, the Process button
// (start and cancel), View Log, and the compile job driver. The Qt window and the
// console program are two views of this object.
#pragma once

#include <cstdint>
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
#include "program/records/rejected_lines.h"

namespace corvane {

inline constexpr char kApplicationTitle[] = "Corvane";
inline constexpr char kProcessCaption[] = "&Process Database...";
inline constexpr char kCancelCaption[] = "&Cancel";
inline constexpr char kLogNotFoundMessage[] = "Log file not found.  ";
// The status text of a version 3 job's assembly.
inline constexpr char kFinalizingStatus[] = "Processing: finalizing files.";
// Followed by the log's path.
inline constexpr char kNoViewerMessage[] = "No program could be started to show the log file ";

// The folder part of path, up to and including its last separator, or empty.
std::string WorkFolderOf(const std::string& path);

// How the last job ended. kNoRecordAccepted: every line was rejected, or there was
// none; the previous database stays, as after a cancel.
enum class JobOutcome { kNone, kCompleted, kCancelled, kNoRecordAccepted, kFailed };

// The status text of a job that accepted no record, beginning "No record was accepted"
// and naming the likely cause where the rejected lines show one.
std::string NoRecordAcceptedText(std::int64_t lines, std::int64_t errors, LikelyCause cause,
                                 const std::string& separator);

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
  // was not blank); the caller then runs cmdProcess_Click. The window then ends with
  // the job, so a failure's message box carries the exclamation icon.
  bool TakeCommandLine(std::string_view command_text);

  // Starts a job when none runs, cancels the running one otherwise. A click that
  // arrives after a cancel, while the cancelled job is still finishing, is ignored.
  void cmdProcess_Click();
  // Opens ERRORS.LOG of the work folder; program_folder (with its trailing separator)
  // is used when no job has set a work folder yet.
  void cmdViewLog_Click(const std::string& program_folder);
  // The window's unload (Exit, the close box): true when the window may go now. With a
  // job on the stack its files must stay open below it, so the job is cancelled (the
  // cancel block goes into the log) and the close is due once the job has returned.
  bool Form_Unload();
  // True from a close refused by Form_Unload until the window goes.
  bool close_pending() const { return close_pending_; }

  // Runs one job over path; true when it completed.
  bool RunCompileJob(const std::string& path);
  void DeleteTempFiles();
  // REQUIRES: state().Options holds the job's options.
  void OpenJobFiles(const std::string& path);

  // True while RunCompileJob is on the stack (also after a cancel, until it returns).
  bool job_active() const { return job_active_; }
  JobOutcome last_outcome() const { return last_outcome_; }
  // The description of the last failure (without "Error: ").
  const std::string& last_error() const { return last_error_; }
  // The status text of the last job when it accepted no record; empty otherwise.
  const std::string& no_record_text() const { return no_record_text_; }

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
  bool close_pending_ = false;
  bool command_line_job_ = false;
  JobOutcome last_outcome_ = JobOutcome::kNone;
  std::string last_error_;
  std::string no_record_text_;
};

}  // namespace corvane
