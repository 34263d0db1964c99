// One batch of input lines through the record pipeline: count, convert, validate,
// clean up, normalise, terminate and write.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "program/builders/record_writer.h"
#include "program/job/job_log.h"
#include "program/job/job_observer.h"
#include "program/job/job_state.h"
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
  JobObserver& observer;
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
  // The prepared line is the record's version 3 text record (RecordWriter::
  // WriteTextRecord), not the record line.
  bool text_record = false;
  // The number the log gives the line where it is not its count in the input (a
  // sheet's row number), else 0.
  std::int64_t record_number = 0;
  // Rejected because its barcode was a spreadsheet's number of more than 15 digits.
  bool rounded_barcode = false;
};

// The part of a line's processing that touches the line alone, so that lines can be
// prepared on several threads at once: a line longer than kMaxLineLength is rejected
// as too long at once; otherwise a UTF-8 line becomes Windows-1252; its quoted fields
// and separators (the file's separator, ';', ',' or '\t') become those of a record line
// (UnquoteFields); then it is checked (by the rules of version3). An accepted one is
// then cleaned up, normalised and ended with a CR, and in version 3 rejected as too
// long after all where its text record would be. A rejected line keeps its converted
// text as it was read, quotes and separators included, for the log, or (too long at
// once) its first kQuotedLineLength + 1 bytes. scratch is the working buffer of the
// fields and the normalisation, reused from line to line.
LineVerdict PrepareLine(std::string& line, bool version3, char separator, std::string& scratch);
// PrepareLine of a record that is known to be one line, not looked at for line ends
// (a worker's line whose end the scan found).
LineVerdict PrepareOneLine(std::string& line, bool version3, char separator, std::string& scratch);

// The verdict on a sheet's row whose barcode cell was a number of more than 15
// significant digits: rejected as out of range (too long first, as for any line), the
// line kept as read (converted to Windows-1252) for the log.
LineVerdict PrepareRoundedBarcodeLine(std::string& line);

// Whether a job would accept line: checked as it is or, where it is UTF-8 or has
// quoted fields or other separators, made a record line first (in converted and
// fields); nothing more. A version 3 line long enough to become too long is prepared
// in full (PrepareLine), as the job will prepare it.
bool IsAcceptedLine(std::string_view line, bool version3, char separator, std::string& converted,
                    std::string& fields);
// IsAcceptedLine of a record that is known to be one line, not looked at for line ends.
bool IsAcceptedOneLine(std::string_view line, bool version3, char separator, std::string& converted,
                       std::string& fields);
// The lines of slots 1..upper_bound that a job would accept (each IsAcceptedLine; a
// sheet's row with a rounded barcode never).
std::int64_t CountAcceptedLines(const BatchSlots& lines, bool version3, char separator);

// What follows the preparation of a line, in input order: the line counted and, when
// rejected, logged and shown on the status line, when accepted, written.
void CommitLine(BatchState& state, BatchContext& context, std::string_view line,
                const LineVerdict& verdict);
// CommitLine of each line of a batch; verdicts[i] is the verdict of lines[i].
void CommitLines(BatchState& state, BatchContext& context, std::span<const std::string_view> lines,
                 std::span<const LineVerdict> verdicts);

// Holds the buffers reused from line to line and batch to batch.
class BatchProcessor {
 public:
  // Processes state.BatchLines slots 1..upper_bound in order: a UTF-8 line becomes
  // Windows-1252 in its slot and its fields those of a record line (read with
  // state.Options.separator), then every line is counted and validated (by the rules
  // of state.Options.version3); a rejected
  // one is shown on the status line and emptied, an accepted one cleaned up,
  // normalised, ended with a CR and written (its slot keeps the record written).
  // Returns false, changing nothing, for an empty batch (upper bound 0); true
  // otherwise. Exceptions of the log and the writer (JobError) pass through. With
  // own_first_line, slot 1 holds the job's own first line (the version 1 sentinel), a
  // record line whatever the input's separator. Lines with origins (a sheet's rows)
  // are numbered in the log by their rows.
  bool ProcessBatch(BatchState& state, BatchContext& context, bool own_first_line = false);

 private:
  // Working buffer of the normalisation; keeps its size from line to line.
  std::string scratch_;
  std::vector<std::string_view> lines_;
  std::vector<LineVerdict> verdicts_;
};

}  // namespace corvane
