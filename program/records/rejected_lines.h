// What the rejected lines of a job have in common: when a job accepts no record at all,
// the user is told the likely reason (a file in another encoding, or fields separated by
// tabs or commas instead of ";"); and, whatever the job's outcome, how many barcodes a
// spreadsheet wrote in a number format, with one of them as an example.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "program/records/validate_record.h"

namespace corvane {

enum class LikelyCause {
  kNone,
  // NUL bytes at every other position: UTF-16 text read as bytes.
  kUtf16,
  // Tabs in lines of text.
  kTabs,
  // Commas, and no ";", in lines of text.
  kCommas,
};

class RejectedLineTally {
 public:
  // Notes one rejected line as it was read, for Cause(). Lines without any byte but NUL
  // are left out: they are what a UTF-16 line end leaves behind when the file is read
  // as bytes.
  void Note(std::string_view line);
  // The cause that more than half of the noted lines show, or kNone. A file read with
  // separator (';', ',' or '\t') is not said to have fields separated by ',' or tabs
  // when it was read with either: they were separators already.
  LikelyCause Cause(char separator) const;

  // Notes a line that rule rejected, as read (converted to Windows-1252, its quotes
  // and separator as the file has them), for the number-format hint: counted when the
  // rule is the barcode's and the barcode (its first field, quotes off) is a number in
  // a spreadsheet's display format (IsNumberFormatBarcode).
  void NoteRejection(std::string_view line, RejectionRule rule, char separator);
  // The barcodes NoteRejection counted, and the first of them, as its field holds it
  // without the spaces around it, a no-break space in it made a space.
  std::int64_t number_format_barcodes() const { return number_format_barcodes_; }
  const std::string& number_format_example() const { return number_format_example_; }

  // Notes a line rejected because its barcode was a spreadsheet's number cell of more
  // than 15 significant digits (the spreadsheet keeps 15: the digits beyond are not
  // those typed), as read, for the hint to type such barcodes as text.
  void NoteRoundedBarcode(std::string_view line, char separator);
  // The barcodes NoteRoundedBarcode counted, and the first of them.
  std::int64_t rounded_barcodes() const { return rounded_barcodes_; }
  const std::string& rounded_example() const { return rounded_example_; }

  void Reset() { *this = RejectedLineTally(); }

 private:
  std::int64_t lines_ = 0;
  std::int64_t utf16_ = 0;
  std::int64_t tabs_ = 0;
  std::int64_t commas_ = 0;
  std::int64_t number_format_barcodes_ = 0;
  std::string number_format_example_;
  std::int64_t rounded_barcodes_ = 0;
  std::string rounded_example_;
  std::string fields_;
};

// The hint for barcodes that a spreadsheet wrote in a number format: their count
// (grouped with thousands_separator) and one example, and what to do; then the same
// for barcodes that a spreadsheet held as numbers of more than 15 digits. Empty when
// the tally counted neither.
std::string NumberFormatHint(const RejectedLineTally& tally,
                             const std::string& thousands_separator);

}  // namespace corvane
