// One batch of input lines through the record pipeline, line by line in input order.
#include "program/job/process_batch.h"

#include <string>

#include "program/records/field_cleanup.h"
#include "program/records/normalise_text.h"
#include "program/records/utf8_line.h"
#include "program/records/validate_record.h"

namespace corvane {

bool ValidateRecord(std::string_view line, bool version3, std::int64_t record_number, JobLog& log,
                    RecordLayout* layout) {
  const RejectionRule rule = CheckRecord(line, version3, layout);
  if (rule == RejectionRule::kAccepted) return true;
  log.WriteRejection(record_number, RejectionMessage(rule), line);
  return false;
}

bool BatchProcessor::ProcessBatch(JobState& state, BatchContext& context) {
  const int last = state.BatchLines.upper_bound();
  if (last < 1) return false;

  for (int i = 1; i <= last; ++i) {
    std::string& line = state.BatchLines[i];
    ConvertUtf8LineToWindows1252(line);

    ++state.RecordCount;
    RecordLayout layout;
    if (!ValidateRecord(line, context.window.Version3Option(), state.RecordCount, context.log,
                        &layout)) {
      ++state.ErrorCount;
      context.window.SetStatusText(
          "Processing: " + FormatCount(state.ErrorCount, context.locale.ThousandsSeparator()) +
          " errors.");
      // A Cancel click is handled here; the batch still runs to its end.
      context.window.ProcessPendingEvents();
      context.window.Repaint();
      line.clear();
    }
    if (line.empty()) continue;

    CleanUpFields(line, layout.separator);
    NormaliseRecordText(line, scratch_);
    TerminateRecord(line);
    // A version 3 barcode field holds only digits and spaces, which nothing above
    // changes: its ";" and value are still those the check found.
    if (layout.key) {
      context.writer.WriteParsedRecord(line, layout.separator, *layout.key);
    } else {
      context.writer.WriteRecord(line);
    }
  }
  return true;
}

}  // namespace corvane
