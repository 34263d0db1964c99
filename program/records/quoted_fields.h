// Fields as a spreadsheet exports them: quoted where a cell holds text, the separator or
// a quote, and separated by ";", "," or a tab. They become the record line that the
// record rules read: fields separated by ";", quotes taken off.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "program/records/byte_scan.h"

namespace corvane {

// The separator of a record line, and the one a file is read with unless its first
// lines show another.
inline constexpr char kRecordSeparator = ';';

// What a ';' of a cell's text becomes in its record line, whose fields ';' separates.
inline constexpr char kCellSemicolon = ',';

// Whether UnquoteFields can change line, a line of a file read with separator: a field
// of it starts with '"', or the file's separator is not ';' and the line holds it or a
// ';'. Cheap for the common line, which has no '"' (or one inside a field, an inch
// mark) and no other separator.
inline bool MayHaveQuotedFields(std::string_view line, char separator) {
  if (separator != kRecordSeparator && (FindByte(line, separator) != line.size() ||
                                        FindByte(line, kRecordSeparator) != line.size())) {
    return true;
  }
  for (std::size_t p = FindByte(line, '"'); p != line.size();) {
    if (p == 0 || line[p - 1] == separator) return true;
    ++p;
    p += FindByte(line.substr(p), '"');
  }
  return false;
}

// The record line that line, read with separator (';', ',' or '\t'), stands for, into
// out (any earlier contents replaced):
// - a field is quoted when its first byte, at the start of the line or right after a
//   separator, is '"'; it runs to the next '"' that is not doubled, and its text is
//   what lies between its quotes, with "" standing for '"' and a separator kept as it
//   is;
// - a field that does not start with '"' is taken as it is, a '"' inside it included;
// - a ';' that belongs to a field's text (inside a quoted field, or anywhere in a field
//   of a ',' or tab file) becomes kCellSemicolon: the cell meant one field;
// - each separator outside quoted fields becomes ';'.
// When a closing quote is followed by anything but a separator or the end of the line,
// or a quoted field has no closing quote, the whole line is taken as it is: its quotes
// and any ';' stay, and only its separators become ';'.
void UnquoteFields(std::string_view line, char separator, std::string& out);

// Where a line leaves the quoted fields of the rule above at its end.
enum class QuotesAtEnd {
  // Every quoted field closed, each closing quote followed by a separator or the end.
  kClosed,
  // The line ends inside a quoted field (its line end may be part of the field's text).
  kOpen,
  // A closing quote is followed by other text.
  kBadClose,
};
// QuotesAtEnd of line, read with separator; in_quotes: the line starts inside a quoted
// field that an earlier line opened.
QuotesAtEnd QuotesAtLineEnd(std::string_view line, char separator, bool in_quotes);

}  // namespace corvane
