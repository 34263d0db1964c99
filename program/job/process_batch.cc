// One batch of input lines through the record pipeline, line by line in input order.
#include "program/job/process_batch.h"

#include <string>

#include "program/records/byte_scan.h"
#include "program/records/field_cleanup.h"
#include "program/records/normalise_text.h"
#include "program/records/quoted_fields.h"
#include "program/records/record_framing.h"
#include "program/records/utf8_line.h"
#include "program/records/validate_record.h"

namespace corvane {

std::string ErrorCountStatus(std::int64_t errors, const std::string& separator) {
  return "Processing: " + FormatCount(errors, separator) + " errors.";
}

bool IsErrorCountStatus(std::string_view text) {
  constexpr std::string_view kPrefix = "Processing: ";
  constexpr std::string_view kSuffix = " errors.";
  return text.size() > kPrefix.size() + kSuffix.size() && text.starts_with(kPrefix) &&
         text.ends_with(kSuffix) && text != "Processing: 0 errors.";
}

namespace {

// The rejection entry of a line that rule rejects; true when it accepts the line.
bool LogUnlessAccepted(RejectionRule rule, std::string_view line, std::int64_t record_number,
                       JobLog& log) {
  if (rule == RejectionRule::kAccepted) return true;
  if (rule == RejectionRule::kTooLong && line.size() > kQuotedLineLength) {
    log.WriteRejection(record_number, RejectionMessage(rule), line.substr(0, kQuotedLineLength),
                       "...");
  } else {
    log.WriteRejection(record_number, RejectionMessage(rule), line);
  }
  return false;
}

// What a line may need before its checks: a line that holds no byte above 127 is no
// UTF-8; in a ';' file a line without '"' has no quoted field, converted or not.
// One scan tells both for the common line, which needs neither.
struct LineNeeds {
  bool conversion = false;
  bool fields = false;
};
LineNeeds NeedsOf(std::string_view line, char separator) {
  const HeldBytes held = FindHighBytesAnd(line, '"');
  return {held.high, held.c || separator != kRecordSeparator};
}

}  // namespace

bool ValidateRecord(std::string_view line, bool version3, std::int64_t record_number, JobLog& log,
                    RecordLayout* layout) {
  return LogUnlessAccepted(CheckRecord(line, version3, layout), line, record_number, log);
}

namespace {

// PrepareLine after the lines of a record over several lines were joined (joined), each
// of them converted already.
LineVerdict PrepareJoinedLine(std::string& line, bool version3, char separator,
                              std::string& scratch, bool joined) {
  LineVerdict verdict;
  if (line.size() > kMaxLineLength) {
    // Before any other rule, and before a UTF-8 line is converted: the line as read.
    verdict.rule = RejectionRule::kTooLong;
    line.resize(kQuotedLineLength + 1);
    return verdict;
  }
  const LineNeeds needs = NeedsOf(line, separator);
  if (needs.conversion && !joined) ConvertUtf8LineToWindows1252(line);
  // Only the finished record shows whether it fits a version 3 database; the log would
  // quote the line as it was read.
  std::string quoted;
  const bool may_be_too_long = version3 && MayBecomeTooLong(line.size());
  if (needs.fields && MayHaveQuotedFields(line, separator)) {
    // The record line is checked; a rejected line keeps what was read.
    UnquoteFields(line, separator, scratch);
    verdict.rule = CheckRecord(scratch, version3, &verdict.layout);
    if (verdict.rule != RejectionRule::kAccepted) return verdict;
    if (may_be_too_long) quoted.assign(line, 0, kQuotedLineLength + 1);
    line.swap(scratch);
  } else {
    verdict.rule = CheckRecord(line, version3, &verdict.layout);
    if (verdict.rule != RejectionRule::kAccepted || line.empty()) return verdict;
    if (may_be_too_long) quoted.assign(line, 0, kQuotedLineLength + 1);
  }
  CleanUpFields(line, verdict.layout.separator);
  NormaliseRecordText(line, scratch);
  TerminateRecord(line);
  if (may_be_too_long && RecordTooLong(line, verdict.layout.separator)) {
    verdict = LineVerdict();
    verdict.rule = RejectionRule::kTooLong;
    line.swap(quoted);
  }
  return verdict;
}

}  // namespace

LineVerdict PrepareLine(std::string& line, bool version3, char separator, std::string& scratch) {
  // A record over several lines is read as one line, each of its lines converted.
  const bool joined = JoinRecordLines(line, scratch);
  return PrepareJoinedLine(line, version3, separator, scratch, joined);
}

LineVerdict PrepareOneLine(std::string& line, bool version3, char separator, std::string& scratch) {
  return PrepareJoinedLine(line, version3, separator, scratch, false);
}

LineVerdict PrepareRoundedBarcodeLine(std::string& line) {
  LineVerdict verdict;
  if (line.size() > kMaxLineLength) {
    verdict.rule = RejectionRule::kTooLong;
    line.resize(kQuotedLineLength + 1);
    return verdict;
  }
  if (FindHighBytesAnd(line, '"').high) ConvertUtf8LineToWindows1252(line);
  verdict.rule = RejectionRule::kOutOfRange;
  verdict.rounded_barcode = true;
  return verdict;
}

namespace {

// IsAcceptedLine of a record that spans_lines tells whether it is over several lines.
bool IsAccepted(std::string_view line, bool version3, char separator, std::string& converted,
                std::string& fields, bool spans_lines) {
  // A record over several lines, or a version 3 one long enough to become too long,
  // is prepared in full, as the job will prepare it.
  if (line.size() > kMaxLineLength && !spans_lines) return false;
  if (spans_lines || (version3 && MayBecomeTooLong(line.size()))) {
    converted.assign(line);
    const LineVerdict verdict = spans_lines
                                    ? PrepareLine(converted, version3, separator, fields)
                                    : PrepareOneLine(converted, version3, separator, fields);
    return verdict.rule == RejectionRule::kAccepted;
  }
  const LineNeeds needs = NeedsOf(line, separator);
  if (needs.conversion && IsMultiByteUtf8(line)) {
    converted.assign(line);
    ConvertUtf8LineToWindows1252(converted);
    line = converted;
  }
  if (needs.fields && MayHaveQuotedFields(line, separator)) {
    UnquoteFields(line, separator, fields);
    line = fields;
  }
  return CheckRecord(line, version3) == RejectionRule::kAccepted;
}

}  // namespace

bool IsAcceptedLine(std::string_view line, bool version3, char separator, std::string& converted,
                    std::string& fields) {
  return IsAccepted(line, version3, separator, converted, fields, SpansLines(line));
}

bool IsAcceptedOneLine(std::string_view line, bool version3, char separator, std::string& converted,
                       std::string& fields) {
  return IsAccepted(line, version3, separator, converted, fields, false);
}

std::int64_t CountAcceptedLines(const BatchSlots& lines, bool version3, char separator) {
  std::int64_t accepted = 0;
  std::string converted;
  std::string fields;
  const std::vector<SheetLineOrigin>& origins = lines.origins();
  for (int i = 1; i <= lines.upper_bound(); ++i) {
    if (!origins.empty() && origins[static_cast<std::size_t>(i)].rounded_barcode) continue;
    if (IsAcceptedLine(lines[i], version3, separator, converted, fields)) ++accepted;
  }
  return accepted;
}

void CommitLine(BatchState& state, BatchContext& context, std::string_view line,
                const LineVerdict& verdict) {
  ++state.RecordCount;
  const std::int64_t number =
      verdict.record_number != 0 ? verdict.record_number : state.RecordCount;
  if (!LogUnlessAccepted(verdict.rule, line, number, context.log)) {
    ++state.ErrorCount;
    // Only a job that accepts nothing asks why; the first accepted record ends the tally.
    if (state.RecordCount == state.ErrorCount) state.RejectedLines.Note(line);
    if (verdict.rounded_barcode) {
      state.RejectedLines.NoteRoundedBarcode(line, state.Options.separator);
    } else {
      state.RejectedLines.NoteRejection(line, verdict.rule, state.Options.separator);
    }
    context.observer.SetProgressRecords(state.RecordCount);
    context.observer.SetStatusText(
        ErrorCountStatus(state.ErrorCount, context.locale.ThousandsSeparator()));
    // A Cancel click is handled here; the batch still runs to its end.
    context.observer.ProcessPendingEvents();
    context.observer.Repaint();
    return;
  }
  if (line.empty()) return;
  // A version 3 barcode field holds only digits and spaces, which the preparation
  // does not change: its ";" and value are still those the check found.
  if (verdict.text_record) {
    context.writer.WriteTextRecord(line, *verdict.layout.key);
  } else if (verdict.layout.key) {
    context.writer.WriteParsedRecord(line, verdict.layout.separator, *verdict.layout.key);
  } else {
    context.writer.WriteRecord(line);
  }
}

void CommitLines(BatchState& state, BatchContext& context, std::span<const std::string_view> lines,
                 std::span<const LineVerdict> verdicts) {
  for (std::size_t i = 0; i < lines.size(); ++i) CommitLine(state, context, lines[i], verdicts[i]);
}

bool BatchProcessor::ProcessBatch(BatchState& state, BatchContext& context, bool own_first_line) {
  const int last = state.BatchLines.upper_bound();
  if (last < 1) return false;
  lines_.clear();
  verdicts_.clear();
  const std::vector<SheetLineOrigin>& origins = state.BatchLines.origins();
  for (int i = 1; i <= last; ++i) {
    const bool own = own_first_line && i == 1;
    const char separator = own ? kRecordSeparator : state.Options.separator;
    if (!own && !origins.empty()) {
      const SheetLineOrigin& origin = origins[static_cast<std::size_t>(i)];
      verdicts_.push_back(
          origin.rounded_barcode
              ? PrepareRoundedBarcodeLine(state.BatchLines[i])
              : PrepareLine(state.BatchLines[i], state.Options.version3, separator, scratch_));
      verdicts_.back().record_number = origin.row;
    } else {
      verdicts_.push_back(
          PrepareLine(state.BatchLines[i], state.Options.version3, separator, scratch_));
    }
    lines_.emplace_back(state.BatchLines[i]);
  }
  CommitLines(state, context, lines_, verdicts_);
  // Only a long line makes the normalisation's buffer large; it is not kept.
  if (scratch_.capacity() > kMaxLineLength) std::string().swap(scratch_);
  // A rejected line leaves its slot empty.
  for (int i = 1; i <= last; ++i) {
    if (verdicts_[static_cast<std::size_t>(i) - 1].rule != RejectionRule::kAccepted) {
      state.BatchLines[i].clear();
    }
  }
  return true;
}

}  // namespace corvane
