// One batch of input lines through the record pipeline: count, convert, validate,
// clean up, normalise, terminate and write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "program/database/record_writer.h"
#include "program/job/job_log.h"
#include "program/job/job_state.h"
#include "program/job/window_operations.h"
#include "program/platform/locale_format.h"
#include "program/records/validate_record.h"

namespace corvane {

// The status text of a job's rejections: "Processing: " and the count, grouped with
// separator, then " errors.".
std::string ErrorCountStatus(std::int64_t errors, const std::string& separator);
// True for a text that ErrorCountStatus gives for a count of 1 or more. It changes with
// every rejection, so a view may show it less often than it is set.
bool IsErrorCountStatus(std::string_view text);

struct BatchContext {
  WindowOperations& window;
  JobLog& log;
  RecordWriter& writer;
  const Locale& locale;
};

// CheckRecord, plus the rejection entry in the log when the line is rejected.
bool ValidateRecord(std::string_view line, bool version3, std::int64_t record_number, JobLog& log,
                    RecordLayout* layout = nullptr);

// What the check of one line found: the rule that rejects it, or kAccepted and where
// its barcode ends.
struct LineVerdict {
  RejectionRule rule = RejectionRule::kAccepted;
  RecordLayout layout;
};

// The part of a batch's processing that touches the batch alone, so that batches can
// be prepared on several threads at once: in slots 1..upper_bound of lines, a UTF-8
// line becomes Windows-1252 and is checked (by the rules of version3); an accepted one
// is then cleaned up, normalised and ended with a CR in its slot, a rejected one keeps
// its converted text. verdicts[i] is line i's verdict. scratch is the normalisation's
// working buffer, reused from call to call.
void PrepareBatch(BatchSlots& lines, bool version3, std::vector<LineVerdict>& verdicts,
                  std::string& scratch);

// The lines of slots 1..upper_bound that a job would accept: each converted from UTF-8
// in its slot and checked, nothing more.
std::int64_t CountAcceptedLines(BatchSlots& lines, bool version3);

// The part that follows a PrepareBatch, in input order: each line counted, a rejected
// one logged, shown on the status line and emptied, an accepted one written.
void CommitBatch(JobState& state, BatchContext& context, BatchSlots& lines,
                 const std::vector<LineVerdict>& verdicts);

// Holds the buffers reused from line to line and batch to batch.
class BatchProcessor {
 public:
  // Processes state.BatchLines slots 1..upper_bound in order: a UTF-8 line becomes
  // Windows-1252 in its slot, then every line is counted and validated (by the rules
  // of state.Options.version3); a rejected
  // one is shown on the status line and emptied, an accepted one cleaned up,
  // normalised, ended with a CR and written (its slot keeps the record written).
  // Returns false, changing nothing, for an empty batch (upper bound 0); true
  // otherwise. Exceptions of the log and the writer (JobError) pass through.
  bool ProcessBatch(JobState& state, BatchContext& context);

 private:
  // Working buffer of the normalisation; keeps its size from line to line.
  std::string scratch_;
  std::vector<LineVerdict> verdicts_;
};

}  // namespace corvane
