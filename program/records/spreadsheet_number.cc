// The forms of a number that a spreadsheet writes into a text export.
#include "program/records/spreadsheet_number.h"

#include "program/platform/text_bytes.h"

namespace corvane {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number of digits at the start of text.
std::size_t DigitsAt(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  return n;
}

// The group mark at the start of text (its bytes), or empty.
std::string_view GroupMarkAt(std::string_view text) {
  if (text.starts_with("\xC2\xA0")) return text.substr(0, 2);
  if (!text.empty() && (text[0] == ',' || text[0] == '.' || text[0] == ' ' || text[0] == '\xA0')) {
    return text.substr(0, 1);
  }
  return {};
}

// 1 to 3 digits, then one or more groups of a mark and three digits, the same mark in
// all of them.
bool IsGrouped(std::string_view text) {
  const std::size_t lead = DigitsAt(text);
  if (lead == 0 || lead > 3 || lead == text.size()) return false;
  text.remove_prefix(lead);
  const std::string_view mark = GroupMarkAt(text);
  if (mark.empty()) return false;
  while (!text.empty()) {
    if (!text.starts_with(mark)) return false;
    text.remove_prefix(mark.size());
    if (text.size() < 3 || DigitsAt(text.substr(0, 3)) != 3) return false;
    text.remove_prefix(3);
  }
  return true;
}

// Digits, optionally a decimal mark and digits, then E or e, an optional sign and
// digits.
bool IsScientific(std::string_view text) {
  std::size_t n = DigitsAt(text);
  if (n == 0) return false;
  text.remove_prefix(n);
  if (!text.empty() && (text[0] == '.' || text[0] == ',')) {
    text.remove_prefix(1);
    n = DigitsAt(text);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  if (text.empty() || (text[0] != 'E' && text[0] != 'e')) return false;
  text.remove_prefix(1);
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  n = DigitsAt(text);
  return n > 0 && n == text.size();
}

}  // namespace

SpreadsheetNumber SpreadsheetNumberForm(std::string_view field) {
  if (field.size() > kMaxSpreadsheetNumberSize) return SpreadsheetNumber::kNone;
  const std::string_view text = TrimSpaces(field);
  if (text.empty()) return SpreadsheetNumber::kNone;
  if (DigitsAt(text) == text.size()) return SpreadsheetNumber::kDigits;
  if (IsGrouped(text)) return SpreadsheetNumber::kGrouped;
  if (IsScientific(text)) return SpreadsheetNumber::kScientific;
  return SpreadsheetNumber::kNone;
}

}  // namespace corvane
