// One batch of input lines through the record pipeline: count, convert, validate,
// clean up, normalise, terminate and write.
#pragma once

#include <string>

#include "program/database/record_writer.h"
#include "program/job/job_log.h"
#include "program/job/job_state.h"
#include "program/job/window_operations.h"
#include "program/platform/locale_format.h"
#include "program/records/validate_record.h"

namespace corvane {

struct BatchContext {
  WindowOperations& window;
  JobLog& log;
  RecordWriter& writer;
  const Locale& locale;
};

// CheckRecord, plus the rejection entry in the log when the line is rejected.
bool ValidateRecord(std::string_view line, bool version3, std::int64_t record_number, JobLog& log,
                    RecordLayout* layout = nullptr);

// Holds the buffers reused from line to line and batch to batch.
class BatchProcessor {
 public:
  // Processes state.BatchLines slots 1..upper_bound in order: a UTF-8 line becomes
  // Windows-1252 in its slot, then every line is counted and validated; a rejected
  // one is shown on the status line and emptied, an accepted one cleaned up,
  // normalised, ended with a CR and written (its slot keeps the record written).
  // Returns false, changing nothing, for an empty batch (upper bound 0); true
  // otherwise. Exceptions of the log and the writer (JobError) pass through.
  bool ProcessBatch(JobState& state, BatchContext& context);

 private:
  // Working buffer of the normalisation; keeps its size from line to line.
  std::string scratch_;
};

}  // namespace corvane
