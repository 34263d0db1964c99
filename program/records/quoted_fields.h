// Fields as a spreadsheet exports them: quoted where a cell holds text, the separator or
// a quote, and separated by ";", "," or a tab. They become the record line that the
// record rules read: fields separated by ";", quotes taken off.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace corvane {

// The separator of a record line, and the one a file is read with unless its first
// lines show another.
inline constexpr char kRecordSeparator = ';';

// Whether UnquoteFields can change line, a line of a file read with separator: it holds
// a '"', or a separator other than ';'. Cheap for the common line, which has neither.
inline bool MayHaveQuotedFields(std::string_view line, char separator) {
  if (std::memchr(line.data(), '"', line.size()) != nullptr) return true;
  return separator != kRecordSeparator &&
         std::memchr(line.data(), separator, line.size()) != nullptr;
}

// The record line that line, read with separator (';', ',' or '\t'), stands for, into
// out (any earlier contents replaced):
// - a field is quoted when its first byte, at the start of the line or right after a
//   separator, is '"'; it runs to the next '"' that is not doubled, and its text is
//   what lies between its quotes, with "" standing for '"' and a separator kept as it
//   is (a ';' stays ';': the record has no other way to hold it);
// - a field that does not start with '"' is taken as it is, a '"' inside it included;
// - each separator outside quoted fields becomes ';'.
// When a closing quote is followed by anything but a separator or the end of the line,
// or a quoted field has no closing quote, the whole line is taken as it is: its quotes
// stay, and only its separators become ';'.
void UnquoteFields(std::string_view line, char separator, std::string& out);

}  // namespace corvane
