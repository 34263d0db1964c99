// The compile job driver: a job's steps from its start to its outcome.
#include "program/job/compile_job.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>
#include <thread>

#include "program/job/batch_pipeline.h"
#include "program/job/input_start.h"
#include "program/layout/database_format.h"
#include "program/platform/job_error.h"
#include "program/records/quoted_fields.h"

namespace corvane {
namespace {

// A batch goes to the processing, and to the workers, in parts of about this many
// bytes of text at most: 1,024 long lines are never held at once.
constexpr std::size_t kPartBytes = std::size_t{1} << 20;

// The progress bar counts steps of this many input bytes.
constexpr std::int64_t kProgressStep = 128;

// Why a job fails whose input differs between its first pass and its second.
constexpr char kInputChangedReason[] =
    "the file changed while it was being compiled; compile it again once it is complete";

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

std::string NoRecordAcceptedText(std::int64_t lines, std::int64_t errors, LikelyCause cause,
                                 const std::string& separator) {
  constexpr char kNoRecord[] = "No record was accepted";
  if (lines == 0) return std::string(kNoRecord) + ": the file is empty.";
  switch (cause) {
    case LikelyCause::kUtf16:
      return std::string(kNoRecord) + ": UTF-16 without a byte-order mark.";
    case LikelyCause::kTabs:
      return std::string(kNoRecord) + ": fields separated by tabs, not \";\".";
    case LikelyCause::kCommas:
      return std::string(kNoRecord) + ": fields separated by commas, not \";\".";
    case LikelyCause::kNone:
      break;
  }
  return std::string(kNoRecord) + "; " + FormatCount(errors, separator) + " errors.";
}

std::string WorkFolderOf(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return path.substr(0, i);
  }
  return std::string();
}

int ExitStatusOf(JobOutcome outcome) {
  switch (outcome) {
    case JobOutcome::kNone:
    case JobOutcome::kCompleted:
      return 0;
    case JobOutcome::kFailed:
      return 1;
    case JobOutcome::kCancelled:
    case JobOutcome::kNoRecordAccepted:
      break;
  }
  return 2;
}

CompileJob::CompileJob(const CompileRequest& request, JobObserver& observer, const Locale& locale,
                       FileSystem& fs)
    : observer_(observer),
      locale_(locale),
      fs_(fs),
      path_(request.input_path),
      tuning_(request.tuning),
      log_(locale),
      lines_(request.tuning.framing) {
  state_.Options = request.options;
}

CompileJob::~CompileJob() {
  input_.reset();
  log_.Abandon();
  if (database_) database_->Abandon();
}

void CompileJob::Cancel() {
  // The log's cancel line waits for the job's end: the rest of the batch in progress
  // still logs its rejected lines, and nothing may follow the line.
  if (cancel_time_.empty()) cancel_time_ = locale_.TimeStamp();
  running_ = false;
}

namespace {

// The text of the failure that the exception being handled stands for.
std::string FailureText(const std::string& path) {
  try {
    throw;
  } catch (const JobError& error) {
    return error.what();
  } catch (const std::bad_alloc&) {
    return "out of memory while compiling '" + path + "'";
  } catch (const std::exception& error) {
    return "cannot compile '" + path + "': " + error.what();
  } catch (...) {
    return "cannot compile '" + path + "': an unknown failure";
  }
}

}  // namespace

// The clean-up of a job, run however its steps end.
class CompileJob::CleanUpGuard {
 public:
  explicit CleanUpGuard(CompileJob& job) : job_(job) {}
  ~CleanUpGuard() { job_.CleanUp(); }
  CleanUpGuard(const CleanUpGuard&) = delete;
  CleanUpGuard& operator=(const CleanUpGuard&) = delete;

 private:
  CompileJob& job_;
};

CompileResult CompileJob::Run() {
  const std::string& path = path_;
  // A partial path ("C:db.txt" on Windows) names its folder only once it is made full.
  work_folder_ = WorkFolderOf(fs_.FullPath(path));
  if (const char* own = JobFileNamedBy(fs_, path, work_folder_); own != nullptr) {
    // Not even the clean-up may run: it would delete a temporary file given as input.
    outcome_ = JobOutcome::kFailed;
    error_ = "cannot compile '" + path + "': it is the job's own file " + own +
             ", which the job deletes or replaces; give the database another name";
  } else {
    RunSteps(path);
  }
  CompileResult result;
  result.outcome = outcome_;
  result.database_in_place = database_replaced_;
  result.records = state_.RecordCount;
  result.errors = state_.ErrorCount;
  if (outcome_ == JobOutcome::kFailed) {
    result.message = error_;
  } else if (outcome_ == JobOutcome::kNoRecordAccepted) {
    result.message = no_record_text_;
  }
  if (outcome_ == JobOutcome::kCompleted) result.number_format_hint = number_format_hint_;
  result.wrote_log = log_.created();
  result.work_folder = work_folder_;
  if (result.wrote_log) observer_.LogWritten(work_folder_ + kLogFileName);
  return result;
}

void CompileJob::RunSteps(const std::string& path) {
  CleanUpGuard clean_up(*this);
  try {
    RunJobSteps(path);
    input_.reset();
    // A cancelled job's log gets its ending in the clean-up, once the temporary files
    // are gone.
    if (outcome_ != JobOutcome::kCancelled && log_.is_open()) log_.Close();
  } catch (const WaitCancelled&) {
    // A read that waited for a pipe's writer saw the Cancel click; the log has its line.
    outcome_ = JobOutcome::kCancelled;
  } catch (...) {
    outcome_ = JobOutcome::kFailed;
    error_ = FailureText(path);
    if (database_replaced_) {
      error_ = "'" + work_folder_ + kDatabaseFileName +
               "' is the new database, but its log is incomplete: " + error_;
    }
  }
}

void CompileJob::RunJobSteps(const std::string& path) {
  state_.BatchLines.Reset();
  running_ = true;
  if (!folder_.Take(fs_, work_folder_, observer_, [this] { return KeepWaiting(); })) return;
  // A database or log that another program holds would fail the job only at its end.
  fs_.CheckReplaceable(work_folder_ + kDatabaseFileName);
  fs_.CheckReplaceable(work_folder_ + kLogFileName);
  OpenInput(path);
  if (!input_) return;  // cancelled while it waited for a writer
  DeleteTempFiles();
  OpenJobFiles(path);
  observer_.SetStatusText("Processing: 0 errors.");
  // A pipe's length is unknown: 0 says so, and the views show no share of it.
  progress_maximum_ = input_->CanReadAgain() ? input_->length() / kProgressStep + 1 : 0;
  observer_.SetProgressMaximum(progress_maximum_);
  observer_.ProcessPendingEvents();

  const bool version3 = state_.Options.version3;
  std::optional<std::int64_t> record_total;
  // A pipe cannot be read twice: its sections are joined at the end instead. So are a
  // workbook's, whose inflating and parsing cost far more than the joining.
  if (version3 && tuning_.count_first && input_->CanReadAgain() && !rows_) {
    record_total = CountAcceptedRecords(path);
    if (!record_total) return;
  }
  database_ = CreateDatabaseBuilder(fs_, version3, work_folder_, &state_.RecordCount, record_total);

  BatchContext context{observer_, log_, *database_, locale_};
  int first_slot = 1;
  if (version3) {
    state_.RecordCount = 0;
  } else {
    state_.BatchLines[1] = kVersion1Sentinel;
    state_.RecordCount = -1;
    first_slot = 2;
  }
  if (!RunBatches(context, first_slot)) return;
  // A database without a record would leave the device knowing no barcode at all: the
  // previous one stays, and the user learns why.
  if (state_.RecordCount == state_.ErrorCount) {
    outcome_ = JobOutcome::kNoRecordAccepted;
    no_record_text_ = NoRecordAcceptedText(state_.RecordCount, state_.ErrorCount,
                                           state_.RejectedLines.Cause(state_.Options.separator),
                                           locale_.ThousandsSeparator());
    const std::string hint = NumberFormatHint(state_.RejectedLines, locale_.ThousandsSeparator());
    if (!hint.empty()) no_record_text_ += " " + hint;
    log_.WriteEnd(no_record_text_);
    return;
  }
  if (record_total && state_.RecordCount - state_.ErrorCount != *record_total) {
    throw JobError("cannot compile '" + path + "': " + kInputChangedReason);
  }
  if (version3) {
    observer_.SetStatusText(kFinalizingStatus);
    observer_.FinishingStarted();
    observer_.ProcessPendingEvents();
    observer_.Repaint();
  }
  // Puts the new database in place; a cancel during the finalizing yield above does
  // not stop it. Once it is there the job has completed, whatever cancel came.
  database_->Finish();
  database_replaced_ = true;
  database_.reset();

  observer_.SetProgressValue(progress_maximum_);
  outcome_ = JobOutcome::kCompleted;
  // Barcodes in a spreadsheet's number format: the user learns how to export them.
  number_format_hint_ = NumberFormatHint(state_.RejectedLines, locale_.ThousandsSeparator());
  log_.WriteCompletion(state_.RecordCount, state_.ErrorCount);
}

bool CompileJob::KeepWaiting() {
  observer_.ProcessPendingEvents();
  return running_;
}

std::optional<std::int64_t> CompileJob::CountAcceptedRecords(const std::string& path) {
  const bool version3 = state_.Options.version3;
  std::int64_t accepted = 0;
  // The window is served now and then, by the time passed: a batch may hold a few
  // short lines or a MiB of long ones. A Cancel click ends the count.
  auto last_yield = std::chrono::steady_clock::now();
  auto yield_now_and_then = [&] {
    if (std::chrono::steady_clock::now() - last_yield < tuning_.counting_yield_interval) {
      return true;
    }
    observer_.ProcessPendingEvents();
    observer_.Repaint();
    last_yield = std::chrono::steady_clock::now();
    return running_;
  };
  if (UseWorkers()) {
    // The workers take the input a block of whole records at a time.
    BatchPipeline pipeline(tuning_.workers, BatchPipeline::Work::kCount, version3,
                           state_.Options.separator, false, tuning_.fast_lines, tuning_.framing);
    BlockFeed feed;
    for (;;) {
      SubmitBlocks(pipeline, feed);
      if (!pipeline.Pending()) break;
      accepted += pipeline.Oldest().accepted;
      feed.in_flight -= static_cast<std::int64_t>(pipeline.Oldest().input.size());
      pipeline.Release();
      if (!yield_now_and_then()) return std::nullopt;
    }
  } else {
    BatchSlots slots;
    for (;;) {
      FillBatch(slots, 1, kBatchCapacity);
      accepted += CountAcceptedLines(slots, version3, state_.Options.separator);
      slots.ReleaseLargeSlots();
      if (InputAtEnd()) break;
      if (!yield_now_and_then()) return std::nullopt;
    }
  }
  // A Cancel click while an overlong line was dropped ended the input early.
  if (lines_.stopped()) return std::nullopt;
  // The job reads the input again from its start. Were it written in between, the
  // count would not be the job's: the job fails rather than build a wrong database.
  const FileStamp counted = input_->Stamp();
  input_ = fs_.OpenInput(path);
  if (input_->Stamp() != counted) {
    throw JobError("cannot compile '" + path + "': " + kInputChangedReason);
  }
  lines_.Start(*input_, state_.Options.separator);
  return accepted;
}

bool CompileJob::UseWorkers() const {
  // A workbook's rows come from one reader, one at a time.
  return !rows_ && tuning_.workers > 0 && input_->length() >= tuning_.parallel_from_bytes;
}

void CompileJob::SubmitBlocks(BatchPipeline& pipeline, BlockFeed& feed) {
  // Blocks that hold long lines take the room of several: while those in the workers'
  // hands hold as many bytes as all would usually, no more go out.
  const auto budget =
      static_cast<std::int64_t>(pipeline.capacity() * tuning_.framing.block_size * 3 / 2);
  while (!feed.input_done && feed.in_flight < budget) {
    BatchPipeline::Parcel* parcel = pipeline.Free();
    if (parcel == nullptr) return;
    std::string& input = parcel->input;
    // A block that held a long line gives its room back.
    if (input.capacity() > 2 * kPartBytes) std::string().swap(input);
    if (!lines_.TakeRecords(input, parcel->block)) {
      input.clear();
      parcel->block = RecordBlock();
      parcel->block.last = true;
    }
    feed.input_done = parcel->block.last;
    parcel->last = feed.input_done;
    feed.in_flight += static_cast<std::int64_t>(input.size());
    pipeline.Submit();
  }
}

bool CompileJob::EndBatch(std::int64_t position) {
  observer_.SetProgressRecords(state_.RecordCount);
  observer_.SetProgressValue(position / kProgressStep);
  observer_.ProcessPendingEvents();
  observer_.Repaint();
  return running_;
}

bool CompileJob::RunBatches(BatchContext& context, int first_slot) {
  if (UseWorkers()) return RunBlocksWithWorkers(context, first_slot);
  // Lines of the current batch processed so far.
  int done = 0;
  for (;;) {
    FillBatch(state_.BatchLines, first_slot, kBatchCapacity - done);
    // Slot 1 of the first batch may hold the job's own first line.
    const bool own_first_line = first_slot == 2;
    first_slot = 1;
    // Only the first batch of an empty input (version 3), or of one whose read was
    // cancelled, is empty.
    if (!batch_processor_.ProcessBatch(state_, context, own_first_line)) return running_;
    done += state_.BatchLines.upper_bound();
    state_.BatchLines.ReleaseLargeSlots();
    const bool input_done = InputAtEnd();
    // A batch cut into parts goes on with its next part.
    if (done < kBatchCapacity && !input_done) continue;
    if (!EndBatch(InputPosition())) return false;
    if (input_done) return true;
    done = 0;
  }
}

// The batches are those of RunBatches, kBatchCapacity lines each but the last, counted
// here as the lines come back from the workers.
bool CompileJob::RunBlocksWithWorkers(BatchContext& context, int first_slot) {
  BatchPipeline pipeline(tuning_.workers, BatchPipeline::Work::kPrepare, state_.Options.version3,
                         state_.Options.separator, context.writer.TakesTextRecords(),
                         tuning_.fast_lines, tuning_.framing);
  int in_batch = 0;
  std::int64_t position = 0;
  if (first_slot == 2) {
    std::string first_line = state_.BatchLines[1];
    std::string scratch;
    // The job's own line, a record line whatever the input's separator.
    const LineVerdict verdict =
        PrepareLine(first_line, state_.Options.version3, kRecordSeparator, scratch);
    CommitLine(state_, context, first_line, verdict);
    in_batch = 1;
  }
  BlockFeed feed;
  for (;;) {
    SubmitBlocks(pipeline, feed);
    const BatchPipeline::Parcel& parcel = pipeline.Oldest();
    const std::size_t lines = parcel.record_ends.size();
    std::size_t other = 0;
    for (std::size_t i = 0; i < lines;) {
      const std::size_t batch_end =
          std::min(lines, i + static_cast<std::size_t>(kBatchCapacity - in_batch));
      CommitParcelLines(context, parcel, i, batch_end, other);
      in_batch += static_cast<int>(batch_end - i);
      i = batch_end;
      position = parcel.Position(i - 1);
      if (in_batch == kBatchCapacity) {
        if (!EndBatch(position)) return false;
        in_batch = 0;
      }
    }
    if (parcel.last) return in_batch == 0 || EndBatch(position);
    feed.in_flight -= static_cast<std::int64_t>(parcel.input.size());
    pipeline.Release();
  }
}

void CompileJob::CommitParcelLines(BatchContext& context, const BatchPipeline::Parcel& parcel,
                                   std::size_t first, std::size_t last, std::size_t& other) {
  for (std::size_t i = first; i < last;) {
    const std::size_t next_other =
        other < parcel.others.size() ? parcel.others[other].index : parcel.record_ends.size();
    if (next_other == i) {
      CommitLine(state_, context, parcel.Line(i), parcel.others[other].verdict);
      ++other;
      ++i;
      continue;
    }
    // Records up to the next other line go to the writer at once where they can;
    // otherwise one at a time.
    const std::size_t run_end = std::min(last, next_other);
    const std::size_t run = run_end - i;
    const bool version3 = state_.Options.version3;
    const bool at_once = run > 1 && (version3 ? context.writer.WriteTextRecords(
                                                    parcel.Lines(i, run),
                                                    std::span(parcel.record_ends).subspan(i, run),
                                                    std::span(parcel.keys).subspan(i, run))
                                              : context.writer.WriteRecords(parcel.Lines(i, run)));
    if (at_once) {
      state_.RecordCount += static_cast<std::int64_t>(run);
    } else {
      LineVerdict verdict;
      verdict.text_record = version3;
      for (std::size_t k = i; k < run_end; ++k) {
        if (version3) verdict.layout.key = parcel.keys[k];
        CommitLine(state_, context, parcel.Line(k), verdict);
      }
    }
    i = run_end;
  }
}

void CompileJob::OpenInput(const std::string& path) {
  input_ = fs_.OpenInputWaiting(path, [this] { return KeepWaiting(); });
  if (!input_) return;
  const InputStart start = LookAtInputStart(fs_, path, input_, [this] { return KeepWaiting(); });
  if (!start.refusal.empty()) {
    input_refused_ = true;
    throw JobError("cannot compile '" + path + "': " + std::string(start.refusal));
  }
  if (start.workbook) {
    // A workbook that cannot be read is refused, as other inputs are, before the job
    // touches any file.
    input_refused_ = true;
    if (!input_->CanReadAgain()) {
      throw JobError("cannot compile '" + path + "': " + kWorkbookPipeReason);
    }
    rows_ = WorkbookInput::Open(
        fs_, path, [this] { return KeepWaiting(); }, tuning_.workers > 0);
    // The sheet's first row too: a sheet that cannot be read at all is refused as well.
    if (!rows_ || (rows_->AtEnd() && rows_->cancelled())) {
      input_.reset();  // cancelled
      return;
    }
    input_refused_ = false;
    observer_.ShowInputNote(SheetNote(rows_->sheet_name()));
    return;
  }
  state_.Options.separator = start.separator;
  if (start.separator != kRecordSeparator) observer_.ShowInputNote(SeparatorNote(start.separator));
  lines_.Start(*input_, state_.Options.separator);
  // An overlong line is dropped as it is read, which may take long (an endless one
  // forever): the window is served meanwhile, and a Cancel click stops the reading.
  lines_.set_while_skipping([this] { return KeepWaiting(); });
}

void CompileJob::OpenJobFiles(const std::string& path) {
  log_.Create(fs_, work_folder_ + kLogFileName);
  log_.WriteHeader(path, state_.Options.version3, state_.Options.encrypt,
                   rows_ ? rows_->sheet_name() : std::string());
}

void CompileJob::DeleteTempFiles() {
  for (const char* name : kTempFileNames) fs_.DeleteIfPresent(work_folder_ + name);
}

void CompileJob::CleanUp() noexcept {
  input_.reset();
  if (database_) {
    database_->Abandon();
    database_.reset();
  }
  // The temporary files go before the log is ended: after a full disk, the room they
  // took is what the log's last blocks need. A job that never had its folder leaves
  // the files of the job that has it alone, and a refused input has had nothing of the
  // folder touched.
  if (folder_.held() && !input_refused_) {
    for (const char* name : kTempFileNames) {
      try {
        fs_.DeleteIfPresent(work_folder_ + name);
      } catch (...) {
        // This one stays, the others go; the next job in this folder removes it.
      }
    }
  }
  // The log keeps what was written before a failure, and says how the job failed.
  if (log_.is_open()) {
    try {
      if (outcome_ == JobOutcome::kFailed) {
        log_.WriteFailure(error_);
      } else if (outcome_ == JobOutcome::kCancelled) {
        log_.WriteCancel(cancel_time_.empty() ? locale_.TimeStamp() : cancel_time_);
      }
      log_.Close();
    } catch (...) {
      log_.Abandon();
    }
  }
  // Released last: the next job in this folder finds this one's log whole.
  folder_.Release();
  running_ = false;
}

void CompileJob::FillBatch(BatchSlots& slots, int first_slot, int last_slot) {
  if (rows_) return rows_->FillBatch(slots, first_slot, last_slot, kPartBytes);
  std::size_t held = 0;
  for (int i = first_slot; i <= last_slot; ++i) {
    if (lines_.AtEnd()) {
      slots.set_upper_bound(i - 1);
      return;
    }
    lines_.ReadRecord(slots[i]);
    held += slots[i].size();
    if (held >= kPartBytes) {
      slots.set_upper_bound(i);
      return;
    }
  }
  slots.set_upper_bound(last_slot);
}

int JobTuning::DefaultWorkerCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  // Past a few workers the job's own thread, which reads, logs and writes everything
  // in order, sets the pace; each worker also keeps a block of about a MiB in
  // flight, so more would only take memory.
  return cores == 0 ? 1 : static_cast<int>(std::min(cores, 8u));
}

}  // namespace corvane
