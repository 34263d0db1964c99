// The rules a record line must meet, checked in their fixed order.
#include "program/records/validate_record.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "program/layout/database_format.h"
#include "program/platform/text_bytes.h"
#include "program/records/byte_scan.h"
#include "program/records/normalise_text.h"

namespace corvane {
namespace {

// Empty text passes, as there is no byte to fail it; a sign, a point or an inner space does not.
bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// The length goes first, so the scan for control bytes never runs over more than kMaxLineLength
// bytes. FindControlByte gives line.size() when it finds none, and std::min turns the npos of a
// line without a ";" into the same value, which CheckFields takes as no separator.
RejectionRule CheckRecord(std::string_view line, bool version3, RecordLayout* layout) {
  if (line.size() > kMaxLineLength) return RejectionRule::kTooLong;
  if (FindControlByte(line) != line.size()) return RejectionRule::kNonPrinting;
  return CheckFields(line, std::min(line.find(';'), line.size()), version3, layout);
}

// Only the spaces at the ends are trimmed: "12 34" keeps its inner space and is non-numeric, while
// a plain run of digits is out of range.
RejectionRule RejectedBarcodeRule(std::string_view barcode) {
  return AllDigits(TrimSpaces(barcode)) ? RejectionRule::kOutOfRange : RejectionRule::kNonNumeric;
}

// The database's readers hold any version 1 record a job can write.
static_assert(kMaxLineLength * kMaxNormalisedGrowth + 1 <=
              static_cast<std::size_t>(kMaxVersion1RecordSize));

// Only the part from the ";" on is measured, without the barcode. separator must not lie past the
// record's end, or substr throws.
bool RecordTooLong(std::string_view record, std::size_t separator) {
  return !RecordSizeFits(TextRecordSize(record.substr(separator)));
}

std::string_view RejectionMessage(RejectionRule rule) {
  switch (rule) {
    case RejectionRule::kAccepted:
      return {};
    case RejectionRule::kNonPrinting:
      return "Barcode contains non-printing characters. Record omitted from output file.";
    case RejectionRule::kNoSeparator:
      return "Barcode field cannot be identified. Record omitted from output file.";
    case RejectionRule::kNonNumeric:
      return "Barcode field is non-numeric. Record omitted from output file.";
    case RejectionRule::kOutOfRange:
      return "Barcode value is out of range. Record omitted from output file.";
    case RejectionRule::kNoDescription:
      return "Description field missing. Record omitted from output file.";
    case RejectionRule::kTooLong:
      return "Record is too long for the database. Record omitted from output file.";
  }
  return {};
}

}  // namespace corvane
