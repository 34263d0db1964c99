// The main window's logic without its widgets: the job state, the Process button
// (start and cancel), View Log, and the compile job driver. The Qt window and the
// console program are two views of this object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "program/database/record_writer.h"
#include "program/job/batch_pipeline.h"
#include "program/job/folder_claim.h"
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

// How a job uses the machine. Every choice gives the same database, log, status texts
// and progress values; only the number of yields while the input is counted differs.
struct JobTuning {
  // Version 3: a first pass over the input counts the records the job will accept,
  // so that the database is written once, each section straight to its place in
  // $$$4.tmp. Otherwise the sections go to files of their own, joined at the end.
  bool count_first = true;
  // Threads that prepare batches while the job's thread reads the input and writes
  // the records; 0: the job's thread does everything. One per core by default, up to
  // eight.
  int workers = DefaultWorkerCount();
  // Inputs shorter than this are processed on the job's thread alone: starting the
  // workers would take longer than they save.
  std::int64_t parallel_from_bytes = std::int64_t{1} << 20;

  static int DefaultWorkerCount();
};

// A job's first pass yields to the window after this many batches.
inline constexpr int kCountingBatchesPerYield = 64;

class MainForm {
 public:
  // Every file of a job is reached through fs. REQUIRES: view, locale and fs outlive
  // the form.
  MainForm(FormView& view, const Locale& locale, FileSystem& fs = SystemFileSystem());
  ~MainForm();

  // Applies to the jobs that start after the call.
  void set_tuning(const JobTuning& tuning) { tuning_ = tuning; }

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
  // Leaves no input open when the job was cancelled while the input waited for a
  // writer. REQUIRES: state().Options holds the job's options.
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
  // Serves the window while the job waits (for its folder, for its input's writer);
  // false once the job has been cancelled.
  bool KeepWaiting();
  // The records the job will accept, counted in a first pass over the input; then
  // the input is opened again for the job. Empty when the job was cancelled.
  std::optional<std::int64_t> CountAcceptedRecords(const std::string& path);
  // The batches of the job, on this thread alone or with the workers; false when the
  // job was cancelled.
  bool RunBatches(BatchContext& context, int first_slot);
  bool RunBatchesWithWorkers(BatchContext& context, int first_slot);
  // RunBatchesWithWorkers for an input of bytes: the workers split the lines too, and
  // this thread only reads blocks of whole lines and commits what the workers made.
  bool RunBlocksWithWorkers(BatchContext& context, int first_slot);
  // Where the input stands while it is handed to the workers in blocks.
  struct BlockFeed {
    // The text after the last whole line of the block before.
    std::string carried;
    // The input bytes handed over so far.
    std::int64_t taken = 0;
    bool input_done = false;
  };
  // Hands the workers blocks of whole lines while a block is free: each starts with
  // the text carried over, then takes input until it holds a line end (or the input
  // ends, which makes it the last); the text after its last whole line is carried
  // to the next.
  void SubmitBlocks(BatchPipeline& pipeline, BlockFeed& feed);
  // A batch's end: the progress at position, and the window served; false when the
  // job was cancelled.
  bool EndBatch(std::int64_t position);
  // Fills slots from first_slot on; cuts them back at the end of the input.
  void FillBatch(BatchSlots& slots, int first_slot);
  // Fills a hand-off to the workers with batches as FillBatch makes them:
  // first_line, where given, then input lines, batch after batch, up to the hand-off's
  // number of batches or the end of the input.
  void FillHandOff(BatchPipeline::Batch& hand_off, const std::string* first_line);
  // Whether the workers are worth starting for this job's input.
  bool UseWorkers() const;

  FormView& view_;
  const Locale& locale_;
  FileSystem& fs_;
  JobState state_;
  JobTuning tuning_;
  JobLog log_;
  FolderClaim folder_;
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
