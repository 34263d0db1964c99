// The five rules a record line must meet before it is compiled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

enum class RejectionRule {
  kAccepted = 0,
  kNonPrinting = 1,
  kNoSeparator = 2,
  kNonNumeric = 3,
  kOutOfRange = 4,
  kNoDescription = 5,
};

// What the checks learn of an accepted line on the way, for the steps after them.
struct RecordLayout {
  // Position of the line's first ";".
  std::size_t separator = 0;
  // The barcode's value (ParseBarcodeKey of the field before the separator); only a
  // version 3 check converts it.
  std::optional<std::uint64_t> key;
};

// The rule that rejects line, or kAccepted. For an accepted line, *layout (where
// given) is filled in.
RejectionRule CheckRecord(std::string_view line, bool version3, RecordLayout* layout = nullptr);
// The exact rejection message of a rule (empty for kAccepted).
std::string_view RejectionMessage(RejectionRule rule);

}  // namespace corvane
