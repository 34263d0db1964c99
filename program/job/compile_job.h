// One compile job from its start to its outcome: its steps, the counting pass, the
// batches and their workers, the log's ending and the clean-up. It takes a request
// whole, tells its observer how it goes, and returns its result; whoever runs it
// (the form, a test) forwards the Cancel click to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "program/builders/record_writer.h"
#include "program/job/batch_pipeline.h"
#include "program/job/folder_claim.h"
#include "program/job/job_log.h"
#include "program/job/job_observer.h"
#include "program/job/job_state.h"
#include "program/job/line_reader.h"
#include "program/job/process_batch.h"
#include "program/job/workbook_input.h"
#include "program/platform/file_system.h"
#include "program/platform/locale_format.h"
#include "program/records/rejected_lines.h"

namespace corvane {

// The status text of a version 3 job's assembly.
inline constexpr char kFinalizingStatus[] = "Processing: finalizing files.";

// The folder part of path, up to and including its last separator, or empty.
std::string WorkFolderOf(const std::string& path);

// How the last job ended. kCompleted: the new database is in place (whenever a cancel
// came, once it was). kNoRecordAccepted: every line was rejected, or there was none;
// the previous database stays, as after a cancel.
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
  // $$$4.tmp. Otherwise the sections go to files of their own, joined at the end. A
  // pipe and a workbook are never counted first.
  bool count_first = true;
  // Threads that prepare batches while the job's thread reads the input and writes
  // the records; 0: the job's thread does everything. One per core by default, up to
  // eight. A workbook's rows are read on a thread of their own unless this is 0.
  int workers = DefaultWorkerCount();
  // Inputs shorter than this are processed on the job's thread alone: starting the
  // workers would take longer than they save.
  std::int64_t parallel_from_bytes = std::int64_t{1} << 20;
  // The workers take a plain line (nothing in it to convert, unquote, clean up or
  // rewrite beyond a one-byte replacement) straight from the input block to its
  // record; false sends every line through PrepareLine and IsAcceptedLine, the
  // reference the fast way must match byte for byte.
  bool fast_lines = true;
  // Where records end, and the sizes of the reads and blocks; tests make them small.
  FramingLimits framing{};
  // The first pass serves the window, and so notices a cancel, once this time has passed
  // since it last did (checked after every batch, or block of the workers).
  std::chrono::milliseconds counting_yield_interval{50};

  static int DefaultWorkerCount();
};

// The exit status of a program whose job ended with outcome: 0 completed (or no job
// ran), 1 failed, 2 not completed (cancelled, no record accepted).
int ExitStatusOf(JobOutcome outcome);
// The exit status of a program given a command line it cannot take.
inline constexpr int kExitUsage = 64;

// What a job is asked to do.
struct CompileRequest {
  // The input, as the user gave it; the job's folder is that of its full path.
  std::string input_path;
  // The database's version and encryption; the job chooses the separator itself.
  JobOptions options;
  JobTuning tuning;
};

// How a job ended.
struct CompileResult {
  // Never kNone for a job that ran.
  JobOutcome outcome = JobOutcome::kNone;
  // The new BARCODES.DAT has replaced the previous one. True for every completed job,
  // and for one that failed while it ended its log after that.
  bool database_in_place = false;
  // Lines counted and lines rejected (a version 1 job counts its own first line too).
  std::int64_t records = 0;
  std::int64_t errors = 0;
  // The failure's text (without "Error: ") for kFailed, the status text of a job that
  // accepted no record for kNoRecordAccepted (beginning "No record was accepted"),
  // otherwise empty.
  std::string message;
  // For a completed job whose rejected lines were barcodes in a spreadsheet's number
  // format: how to export them (a kNoRecordAccepted message holds it already).
  std::string number_format_hint;
  // The job made its log (ERRORS.LOG of work_folder is this job's).
  bool wrote_log = false;
  // The folder of the input's full path, with its trailing separator, or empty.
  std::string work_folder;
};

class CompileJob {
 public:
  // Every file of the job is reached through fs; the job reports through observer.
  // REQUIRES: observer, locale and fs outlive the job.
  CompileJob(const CompileRequest& request, JobObserver& observer, const Locale& locale,
             FileSystem& fs);
  // Closes whatever is still open; the temporary files belong to the clean-up.
  ~CompileJob();
  CompileJob(const CompileJob&) = delete;
  CompileJob& operator=(const CompileJob&) = delete;

  // Runs the job to its outcome; the clean-up has run when it returns, however the job
  // ended. Any exception of a step is a failure. REQUIRES: called once.
  CompileResult Run();
  // The Cancel click: the job stops at its next check point; the log ends with the
  // cancel line, stamped with this call's time, once the job has wound down. A job
  // whose new database goes in place completes all the same: the database is put in
  // place whole or not at all, and no cancel undoes it.
  void Cancel();
  // True from Run's start until a Cancel or the job's clean-up.
  bool running() const { return running_; }

 private:
  class CleanUpGuard;
  // Closes the input, abandons the database, deletes the temporary files, then ends
  // the log (with the failure block when the job failed) and closes it.
  void CleanUp() noexcept;
  void DeleteTempFiles();
  // Opens the input (waiting for a writer where it is a pipe) and looks at its start:
  // an input that is no text list is refused before anything else is touched, and the
  // separator goes into state_.Options; a workbook is opened for its rows (rows_), up
  // to its first row, and refused as well when it cannot be read. Leaves no input open
  // when the job was cancelled while the input waited for a writer or was opened.
  void OpenInput(const std::string& path);
  // REQUIRES: state_.Options holds the job's options.
  void OpenJobFiles(const std::string& path);
  // The job from its folder's check to its clean-up: outcome_ and error_ set.
  void RunSteps(const std::string& path);
  // The job's steps up to its outcome, which they set unless they throw.
  void RunJobSteps(const std::string& path);
  // Serves the window while the job waits (for its folder, for its input's writer);
  // false once the job has been cancelled.
  bool KeepWaiting();
  // The records the job will accept, counted in a first pass over the input; then
  // the input is opened again for the job. Empty when the job was cancelled.
  std::optional<std::int64_t> CountAcceptedRecords(const std::string& path);
  // The batches of the job, on this thread alone or with the workers; false when the
  // job was cancelled.
  bool RunBatches(BatchContext& context, int first_slot);
  // Writes lines [first, last) of a prepared parcel, in order: runs of records at
  // once, the others (from parcel.others[other] on, which other follows) one at a
  // time, as CommitLine would.
  void CommitParcelLines(BatchContext& context, const BatchPipeline::Parcel& parcel,
                         std::size_t first, std::size_t last, std::size_t& other);
  // The steps of RunBatches, with the records prepared by the workers while this thread
  // reads blocks of whole records and commits what the workers made: the same calls in
  // the same order.
  bool RunBlocksWithWorkers(BatchContext& context, int first_slot);
  // Where the input stands while it is handed to the workers in blocks.
  struct BlockFeed {
    // The bytes of the blocks submitted and not yet released.
    std::int64_t in_flight = 0;
    bool input_done = false;
  };
  // Hands the workers blocks of whole records (LineReader::TakeRecords), a parcel each,
  // while a parcel is free and those in flight hold no more bytes than usual.
  void SubmitBlocks(BatchPipeline& pipeline, BlockFeed& feed);
  // A batch's end: the progress at position, and the window served; false when the
  // job was cancelled.
  bool EndBatch(std::int64_t position);
  // Fills slots from first_slot up to last_slot, or fewer: up to the end of the input,
  // or up to the line with which they hold a part's bytes; cuts them back after the
  // last filled.
  void FillBatch(BatchSlots& slots, int first_slot, int last_slot);
  // Whether the workers are worth starting for this job's input.
  bool UseWorkers() const;
  // Where the input's records stand: those of the text, or the rows of a workbook.
  bool InputAtEnd() { return rows_ ? rows_->AtEnd() : lines_.AtEnd(); }
  std::int64_t InputPosition() const { return rows_ ? rows_->position() : lines_.position(); }

  JobObserver& observer_;
  const Locale& locale_;
  FileSystem& fs_;
  const std::string path_;
  const JobTuning tuning_;
  // The options, the batch's lines and the counts.
  BatchState state_;
  std::string work_folder_;
  bool running_ = false;
  // What the observer was last told the progress maximum is.
  std::int64_t progress_maximum_ = 0;
  JobLog log_;
  FolderClaim folder_;
  std::unique_ptr<SequentialFile> input_;
  std::unique_ptr<DatabaseBuilder> database_;
  BatchProcessor batch_processor_;
  LineReader lines_;
  // The rows of a workbook's sheet, when the input is one (its lines_ are unused).
  std::unique_ptr<WorkbookInput> rows_;

  std::string error_;
  std::string no_record_text_;
  std::string number_format_hint_;
  JobOutcome outcome_ = JobOutcome::kCancelled;
  // The input was refused before the job touched any file: the clean-up touches none.
  bool input_refused_ = false;
  // Set once the new database has replaced the previous one: the job has completed, or
  // failed while writing its log's ending.
  bool database_replaced_ = false;
  // The time stamp of the first cancel; empty until one came.
  std::string cancel_time_;
};

}  // namespace corvane
