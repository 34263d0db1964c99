// The likely reason why every line of a job was rejected.
#include "program/records/rejected_lines.h"

#include <cstddef>

#include "program/platform/locale_format.h"
#include "program/platform/text_bytes.h"
#include "program/records/quoted_fields.h"
#include "program/records/spreadsheet_number.h"

namespace corvane {
namespace {

// Text in UTF-16 puts a NUL byte beside nearly every Latin character: of the bytes at
// one parity at least three in four are NUL, of those at the other at most one in
// eight. A binary file's runs of zeros fill both parities.
bool LooksLikeUtf16(std::string_view line) {
  std::size_t nul[2] = {0, 0};
  for (std::size_t i = 0; i < line.size(); ++i) nul[i % 2] += line[i] == '\0';
  const std::size_t size[2] = {(line.size() + 1) / 2, line.size() / 2};
  for (int p = 0; p < 2; ++p) {
    const int q = 1 - p;
    if (size[p] >= 2 && 4 * nul[p] >= 3 * size[p] && 8 * nul[q] <= size[q]) return true;
  }
  return false;
}

// The room the number-format check keeps from line to line.
constexpr std::size_t kKeptFieldsCapacity = std::size_t{4} << 10;

}  // namespace

void RejectedLineTally::Note(std::string_view line) {
  if (line.find_first_not_of('\0') == std::string_view::npos) return;
  ++lines_;
  if (LooksLikeUtf16(line)) {
    ++utf16_;
  } else if (line.find('\0') != std::string_view::npos) {
    // Binary data: any tab or comma in it means nothing.
  } else if (line.find('\t') != std::string_view::npos) {
    ++tabs_;
  } else if (line.find(',') != std::string_view::npos && line.find(';') == std::string_view::npos) {
    ++commas_;
  }
}

LikelyCause RejectedLineTally::Cause(char separator) const {
  if (2 * utf16_ > lines_) return LikelyCause::kUtf16;
  // Tabs or commas were read as separators already: they are not why.
  if (separator != kRecordSeparator) return LikelyCause::kNone;
  if (2 * tabs_ > lines_) return LikelyCause::kTabs;
  if (2 * commas_ > lines_) return LikelyCause::kCommas;
  return LikelyCause::kNone;
}

void RejectedLineTally::NoteRejection(std::string_view line, RejectionRule rule, char separator) {
  if (rule != RejectionRule::kNonNumeric) return;
  // The barcode as the rules saw it: the record line's first field.
  UnquoteFields(line, separator, fields_);
  const std::string_view record = fields_;
  const std::string_view barcode = record.substr(0, record.find(kRecordSeparator));
  if (IsNumberFormatBarcode(barcode) && number_format_barcodes_++ == 0) {
    // Shown in the status line (UTF-8) and written to the log (Windows-1252): a
    // no-break space, in either encoding, is shown as a space.
    for (std::size_t i = 0; i < barcode.size(); ++i) {
      if (barcode[i] == '\xC2' && i + 1 < barcode.size() && barcode[i + 1] == '\xA0') continue;
      number_format_example_ += barcode[i] == '\xA0' ? ' ' : barcode[i];
    }
    number_format_example_ = std::string(TrimSpaces(number_format_example_));
  }
  // Only a long line makes the buffer large; it is not kept.
  if (fields_.capacity() > kKeptFieldsCapacity) std::string().swap(fields_);
}

void RejectedLineTally::NoteRoundedBarcode(std::string_view line, char separator) {
  if (rounded_barcodes_++ == 0) {
    UnquoteFields(line, separator, fields_);
    const std::string_view record = fields_;
    rounded_example_ = std::string(TrimSpaces(record.substr(0, record.find(kRecordSeparator))));
  }
  if (fields_.capacity() > kKeptFieldsCapacity) std::string().swap(fields_);
}

std::string NumberFormatHint(const RejectedLineTally& tally,
                             const std::string& thousands_separator) {
  std::string hint;
  const std::int64_t count = tally.number_format_barcodes();
  if (count > 0) {
    hint =
        FormatCount(count, thousands_separator) + (count == 1 ? " barcode was" : " barcodes were") +
        " written by a spreadsheet with a number format (such as " + tally.number_format_example() +
        "): format the barcode column as text (or as a number without separators or "
        "exponent) and export again.";
  }
  const std::int64_t rounded = tally.rounded_barcodes();
  if (rounded > 0) {
    if (!hint.empty()) hint += ' ';
    hint += FormatCount(rounded, thousands_separator) +
            (rounded == 1 ? " barcode was a number" : " barcodes were numbers") +
            " of more than 15 digits in the spreadsheet, which keeps only 15 (such as " +
            tally.rounded_example() +
            "): format the barcode column as text, type those barcodes again and compile "
            "again.";
  }
  return hint;
}

}  // namespace corvane
