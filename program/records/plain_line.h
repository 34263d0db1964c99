// The way of a plain line: one scan of its bytes tells whether the line needs any of
// the pipeline's work beyond the record rules and one-byte replacements; such a line
// goes straight from the input to its record, and its acceptance is told without
// preparing it. Every other line takes the full preparation, which these must match
// byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "program/records/record_framing.h"
#include "program/records/validate_record.h"

namespace corvane {

// What one scan of a line found.
struct LineScan {
  // The line's bytes before its end: the first CR or LF, or the end of the text.
  std::size_t size = 0;
  // The position of the line's first ';', or size.
  std::size_t separator = 0;
  // A byte below 0x20 or a '"' in the line: a line the rules reject, or one with
  // quoted fields, for the full preparation.
  bool odd = false;
  // A byte above 0x7F, '[' or ']' in the line: bytes the normalisation replaces.
  bool high = false;
  // Two spaces or ";;", which the clean-up may shrink.
  bool pairs = false;
  // Something that the normalisation may rewrite with its neighbours: '_', " -", or a
  // space or hyphen two places before a '/'. The scan may also count a pattern that
  // runs into the line's end; the line is then only normalised in vain.
  bool rewrite = false;
};

// Scans the line that starts at text[0], up to its first CR or LF or the end of text.
LineScan ScanLine(std::string_view text);
// ScanLine of what the record rules need: size, separator, odd and high; pairs and
// rewrite stay false.
LineScan ScanLineForRules(std::string_view text);

// The first pass's verdict on a line of a file whose separator is ';', where it can be
// told from the bytes as read: whether the job will accept it (true, false), or unknown
// where the line must be prepared to tell (quoted fields, UTF-8, or a version 3
// record that might outgrow the database's limit).
enum class QuickVerdict { kAccepted, kRejected, kUnknown };
QuickVerdict QuickCheckLine(std::string_view line, const LineScan& scan, bool version3);

// QuickCheckLine of each record of text, split by framing (text ends with the input or
// a record), in one scan that also tells a barcode of 1 to 19 digits, which needs no
// reading: returns how many are accepted, and appends those whose verdict is unknown
// to unknown, in order. A record over several lines is always unknown; it goes to
// over_lines instead, in order, so that the records in unknown are known to be one line.
std::int64_t CountQuickVerdicts(std::string_view text, bool version3, const RecordFraming& framing,
                                std::vector<std::string_view>& unknown,
                                std::vector<std::string_view>& over_lines);

// How PrepareScannedLine made a line's record.
enum class ScannedLine {
  // Not at all: the line takes PrepareLine.
  kFull,
  // The record is the line itself with a CR behind it, and with its bytes replaced
  // by RewriteSingleBytes where the scan found high ones.
  kPlain,
  // In record.
  kPrepared,
};

// The record line of a line of a file whose separator is ';' where the scan shows
// that the line needs no conversion from UTF-8 and has no quoted field, that the
// rules accept it, and that its version 3 record cannot break the database's limit:
// cleaned up, normalised and ended with its CR exactly as PrepareLine makes it, the
// steps skipped where the scan shows they would change nothing, and *layout as
// CheckRecord gives it. Any other line is left to PrepareLine (kFull).
ScannedLine PrepareScannedLine(std::string_view line, const LineScan& scan, bool version3,
                               std::string& record, std::string& scratch, RecordLayout* layout);

// Replaces each '[', ']' and byte above 0x7F of text[0, size) by SingleByteRewrite's
// byte. REQUIRES: each of them has one.
void RewriteSingleBytes(char* text, std::size_t size);

}  // namespace corvane
