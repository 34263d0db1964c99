// The main window's logic without its widgets: the job state, the Process button
// (start and cancel), View Log, Exit and the command line. The job itself is a
// CompileJob. The Qt window, the Win32 window and the console program are views of
// this object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program/job/command_line.h"
#include "program/job/compile_job.h"
#include "program/job/form_view.h"
#include "program/job/job_state.h"
#include "program/platform/file_system.h"
#include "program/platform/locale_format.h"

namespace corvane {

inline constexpr char kApplicationTitle[] = "Corvane";
inline constexpr char kProcessCaption[] = "&Process Database...";
inline constexpr char kCancelCaption[] = "&Cancel";
inline constexpr char kLogNotFoundMessage[] = "Log file not found.  ";
// Followed by the log's path.
inline constexpr char kNoViewerMessage[] = "No program could be started to show the log file ";
// Several files dropped onto the window at once.
inline constexpr char kOneFileAtATimeMessage[] =
    "Drop one file at a time: each file is compiled into the BARCODES.DAT of its folder.";

class MainForm {
 public:
  // Every file of a job is reached through fs. REQUIRES: view, locale and fs outlive
  // the form.
  MainForm(FormView& view, const Locale& locale, FileSystem& fs = SystemFileSystem());

  // Applies to the jobs that start after the call.
  void set_tuning(const JobTuning& tuning) { tuning_ = tuning; }

  JobState& state() { return state_; }
  const JobState& state() const { return state_; }

  // The command-line steps of the window's load: sets CommandFile and the version
  // option from command_text. Returns true when the Process action is due (the text
  // was not blank); the caller then runs cmdProcess_Click. The window then ends with
  // the job.
  bool TakeCommandLine(std::string_view command_text);
  // The same for a command line already taken apart.
  bool TakeCommandLine(const CommandLine& command);

  // The Process action for the command line that TakeCommandLine took, and then how
  // the job ended, told to a user who may not have watched the window: a failure in its
  // box (as every failure), a job that accepted no record in a box with the reason, a
  // completed job that rejected lines in a box that closes by itself. A clean
  // completion, a cancel (the user's own) and a cancelled file dialog say nothing more.
  // The window ends afterwards.
  void RunCommandLineJob();

  // Starts a job when none runs, cancels the running one otherwise. A click that
  // arrives after a cancel, while the cancelled job is still finishing, is ignored.
  void cmdProcess_Click();
  // Files dropped onto the window: one starts a job on it, as if the file dialog had
  // chosen it; several are refused with kOneFileAtATimeMessage. Ignored while a job is
  // on the stack.
  void FilesDropped(const std::vector<std::string>& paths);
  // Opens ERRORS.LOG of the work folder; program_folder (with its trailing separator)
  // is used when no job has set a work folder yet.
  void cmdViewLog_Click(const std::string& program_folder);
  // The window's unload (Exit, the close box): true when the window may go now. With a
  // job on the stack its files must stay open below it, so the job is cancelled (the
  // cancel block goes into the log) and the close is due once the job has returned.
  bool Form_Unload();
  // True from a close refused by Form_Unload until the window goes.
  bool close_pending() const { return close_pending_; }

  // Runs one job over path (a CompileJob, with the options the view shows now) and
  // shows its failure in a box with the exclamation icon; true when it completed.
  bool RunCompileJob(const std::string& path);

  // True while RunCompileJob is on the stack (also after a cancel, until it returns).
  bool job_active() const { return job_ != nullptr; }
  // True while a job runs and has not been cancelled.
  bool job_running() const { return job_ != nullptr && job_->running(); }
  // How the last job ended; its outcome is kNone before the first one, and from a
  // start whose file dialog was cancelled on.
  const CompileResult& last_result() const { return last_result_; }
  JobOutcome last_outcome() const { return last_result_.outcome; }
  // The description of the last failure (without "Error: ").
  const std::string& last_error() const { return last_error_; }
  // The status text of the last job when it accepted no record; empty otherwise.
  const std::string& no_record_text() const { return no_record_text_; }
  // Whether the last job made its log (one cancelled while it waited made none).
  bool last_job_wrote_log() const { return last_result_.wrote_log; }

 private:
  void CommonEnding();

  FormView& view_;
  const Locale& locale_;
  FileSystem& fs_;
  JobState state_;
  JobTuning tuning_;
  // The running job, from its start until RunCompileJob returns.
  CompileJob* job_ = nullptr;

  bool close_pending_ = false;
  // The file dialog is open: a file dropped meanwhile starts nothing.
  bool choosing_file_ = false;
  CompileResult last_result_;
  std::string last_error_;
  std::string no_record_text_;
};

}  // namespace corvane
