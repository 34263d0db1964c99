// The five rules a record line must meet, checked in their fixed order.
#include "program/records/validate_record.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "program/layout/database_format.h"
#include "program/platform/text_bytes.h"
#include "program/records/byte_scan.h"

namespace corvane {
namespace {

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

RejectionRule CheckRecord(std::string_view line, bool version3, RecordLayout* layout) {
  if (FindControlByte(line) != line.size()) return RejectionRule::kNonPrinting;

  // A separator in the first position does not count.
  const std::size_t separator = line.find(';');
  if (separator == std::string_view::npos || separator == 0) {
    return RejectionRule::kNoSeparator;
  }

  RejectionRule pending = RejectionRule::kAccepted;
  std::optional<std::uint64_t> key;
  if (version3) {
    // The database's own conversion decides: a barcode it cannot take is rejected,
    // as non-numeric unless it is all digits (an empty one counts as "0").
    const std::string_view barcode = line.substr(0, separator);
    if (std::uint64_t value = 0; ParseBarcodeKey(barcode, &value)) {
      key = value;
    } else {
      pending =
          AllDigits(TrimSpaces(barcode)) ? RejectionRule::kOutOfRange : RejectionRule::kNonNumeric;
    }
  }

  // A missing description outranks whatever the barcode rules found.
  if (separator + 1 == line.size() || line[separator + 1] == ';') {
    pending = RejectionRule::kNoDescription;
  }
  if (pending == RejectionRule::kAccepted && layout != nullptr) {
    layout->separator = separator;
    layout->key = key;
  }
  return pending;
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
  }
  return {};
}

}  // namespace corvane
