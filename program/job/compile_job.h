// One compile job from its start to its outcome: its steps, the counting pass, the
// batches and their workers, the log's ending and the clean-up. The form starts it
// and forwards the Cancel click to it; it reaches the window only through the
// window operations.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "program/builders/record_writer.h"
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

// The status text of a version 3 job's assembly.
inline constexpr char kFinalizingStatus[] = "Processing: finalizing files.";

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

class CompileJob {
 public:
  // Every file of the job is reached through fs; state holds the job state the form
  // shares with it. REQUIRES: every argument outlives the job.
  CompileJob(WindowOperations& window, const Locale& locale, FileSystem& fs, JobState& state,
             const JobTuning& tuning);
  // Closes whatever is still open; the temporary files belong to the clean-up.
  ~CompileJob();
  CompileJob(const CompileJob&) = delete;
  CompileJob& operator=(const CompileJob&) = delete;

  // Runs the job over path to its outcome (never kNone); the clean-up has run when it
  // returns. Shows no message: a failure's text is error().
  JobOutcome Run(const std::string& path);
  // The Cancel click: the cancel line goes into the log and JobRunning is cleared; the
  // job stops at its next check point.
  void Cancel();

  // The description of the failure (without "Error: "), or empty.
  const std::string& error() const { return error_; }
  // The status text of a job that accepted no record; empty otherwise.
  const std::string& no_record_text() const { return no_record_text_; }

 private:
  void CleanUp() noexcept;
  void DeleteTempFiles();
  // Leaves no input open when the job was cancelled while the input waited for a
  // writer. REQUIRES: state_.Options holds the job's options.
  void OpenJobFiles(const std::string& path);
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

  WindowOperations& view_;
  const Locale& locale_;
  FileSystem& fs_;
  JobState& state_;
  const JobTuning tuning_;
  JobLog log_;
  FolderClaim folder_;
  std::unique_ptr<SequentialFile> input_;
  std::unique_ptr<DatabaseBuilder> database_;
  BatchProcessor batch_processor_;
  LineReader lines_;

  std::string error_;
  std::string no_record_text_;
  // The outcome unless the job completes or fails.
  JobOutcome outcome_ = JobOutcome::kCancelled;
};

}  // namespace corvane
