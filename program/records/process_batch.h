// One batch of input lines through the record pipeline: count, convert, validate,
// clean up, normalise, terminate and write.
#pragma once

#include <string>

#include "program/database/record_writer.h"
#include "program/job/job_log.h"
#include "program/job/job_state.h"
#include "program/job/locale_format.h"
#include "program/window/window_operations.h"

namespace corvane {

struct BatchContext {
  WindowOperations& window;
  JobLog& log;
  RecordWriter& writer;
  const Locale& locale;
};

// Holds the buffers reused from line to line and batch to batch.
class BatchProcessor {
 public:
  // Processes state.BatchLines slots 1..upper_bound in order. Returns false, changing
  // nothing, for an empty batch (upper bound 0); true otherwise.
  bool ProcessBatch(JobState& state, BatchContext& context);

 private:
  // Output buffer of the normalisation; keeps its size from line to line.
  std::string scratch_;
};

}  // namespace corvane
