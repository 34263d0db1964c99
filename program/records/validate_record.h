// The five rules a record line must meet before it is compiled.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane {

class JobLog;

enum class RejectionRule {
  kAccepted = 0,
  kNonPrinting = 1,
  kNoSeparator = 2,
  kNonNumeric = 3,
  kOutOfRange = 4,
  kNoDescription = 5,
};

// The rule that rejects line, or kAccepted.
RejectionRule CheckRecord(std::string_view line, bool version3);
// The exact rejection message of a rule (empty for kAccepted).
std::string_view RejectionMessage(RejectionRule rule);
// CheckRecord, plus the rejection entry in the log when the line is rejected.
bool ValidateRecord(std::string_view line, bool version3, std::int64_t record_number, JobLog& log);

}  // namespace corvane
