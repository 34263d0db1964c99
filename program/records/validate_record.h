// The rules a record line must meet before it is compiled: the five of its fields, and
// the length the database can take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "program/layout/database_format.h"
#include "program/records/normalise_text.h"

namespace corvane {

enum class RejectionRule {
  kAccepted = 0,
  kNonPrinting = 1,
  kNoSeparator = 2,
  kNonNumeric = 3,
  kOutOfRange = 4,
  kNoDescription = 5,
  // Longer than kMaxLineLength as read, or (version 3) a text record longer than the
  // database takes.
  kTooLong = 6,
};

// The longest line a job takes, in bytes as read, without its end. A longer one is
// rejected before any other rule looks at it, and is never held whole.
inline constexpr std::size_t kMaxLineLength = std::size_t{1} << 20;
// A line rejected as too long is quoted in the log up to this many bytes, then "...".
inline constexpr std::size_t kQuotedLineLength = 1024;

// What the checks learn of an accepted line on the way, for the steps after them.
struct RecordLayout {
  // Position of the line's first ";".
  std::size_t separator = 0;
  // The barcode's value (ParseBarcodeKey of the field before the separator); only a
  // version 3 check converts it.
  std::optional<std::uint64_t> key;
};

// The rule that rejects line, or kAccepted: a line longer than kMaxLineLength is
// kTooLong, whatever it holds. For an accepted line, *layout (where given) is filled
// in. The version 3 limit of a text record applies to the finished record, which this
// check does not make (RecordTooLong).
RejectionRule CheckRecord(std::string_view line, bool version3, RecordLayout* layout = nullptr);
// The rules of CheckRecord that follow the length and the control bytes, for a line
// whose first ';' is at separator (line.size() where it has none): the fast way's
// verdicts come from here too.
// Inline: every line of the fast way passes here.
inline RejectionRule CheckFields(std::string_view line, std::size_t separator, bool version3,
                                 RecordLayout* layout = nullptr);
// Whether the version 3 text record of a finished record (cleaned up, normalised, ended
// with its CR; separator: its first ";") would be longer than the database takes.
bool RecordTooLong(std::string_view record, std::size_t separator);
// Whether the finished record of a line of line_size bytes could be too long for
// version 3 (RecordTooLong): a shorter line need not be finished to be counted.
constexpr bool MayBecomeTooLong(std::size_t line_size) {
  // The normalisation makes at most kMaxNormalisedGrowth bytes of each; the record's
  // CR is one more.
  return !RecordSizeFits(TextRecordSizeBound(line_size * kMaxNormalisedGrowth + 1));
}

// The exact rejection message of a rule (empty for kAccepted).
std::string_view RejectionMessage(RejectionRule rule);

// The rule a version 3 barcode breaks that ParseBarcodeKey cannot take: out of range
// when it is all digits (spaces around it allowed), else non-numeric.
RejectionRule RejectedBarcodeRule(std::string_view barcode);

inline RejectionRule CheckFields(std::string_view line, std::size_t separator, bool version3,
                                 RecordLayout* layout) {
  // A separator in the first position does not count.
  if (separator == line.size() || separator == 0) return RejectionRule::kNoSeparator;
  // A missing description outranks whatever the barcode rules would find, so the
  // barcode is not read for it.
  if (separator + 1 == line.size() || line[separator + 1] == ';') {
    return RejectionRule::kNoDescription;
  }
  std::optional<std::uint64_t> key;
  if (version3) {
    // The database's own conversion decides: a barcode it cannot take is rejected (an
    // empty one counts as "0").
    const std::string_view barcode = line.substr(0, separator);
    std::uint64_t value = 0;
    if (!ParseBarcodeKey(barcode, &value)) return RejectedBarcodeRule(barcode);
    key = value;
  }
  if (layout != nullptr) {
    layout->separator = separator;
    layout->key = key;
  }
  return RejectionRule::kAccepted;
}

}  // namespace corvane
