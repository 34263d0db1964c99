// A number as spreadsheets write it into a text export: plain digits, or a barcode
// shown in a number format (digits grouped in threes, scientific notation). The
// separator vote and the hint about number formats both go by it.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvane {

enum class SpreadsheetNumber {
  // Anything else.
  kNone,
  // Decimal digits: 4006381333931.
  kDigits,
  // Digits grouped in threes by one mark throughout: ',' '.', a space or a no-break
  // space (0xA0 in Windows-1252, C2 A0 in UTF-8): 4,006,381,333,931, 4.006.381.
  kGrouped,
  // Scientific notation, its decimal mark '.' or ',': 4.00638E+12, 4,00638E+12.
  kScientific,
};

// The longest field SpreadsheetNumberForm can take for a number, spaces included: no
// barcode in any of these forms is longer.
inline constexpr std::size_t kMaxSpreadsheetNumberSize = 128;

// The form of field, with the spaces around it ignored; kNone for an empty field or
// one longer than kMaxSpreadsheetNumberSize.
SpreadsheetNumber SpreadsheetNumberForm(std::string_view field);

// Whether a byte can be part of a field that SpreadsheetNumberForm takes for a number:
// a byte outside them settles that the field is none.
constexpr bool MayBeInSpreadsheetNumber(char c) {
  return (c >= '0' && c <= '9') || c == ',' || c == '.' || c == ' ' || c == 'E' || c == 'e' ||
         c == '+' || c == '-' || c == '\xA0' || c == '\xC2';
}

// A number in a spreadsheet's display format: grouped digits or scientific notation,
// which no barcode rule takes.
inline bool IsNumberFormatBarcode(std::string_view field) {
  const SpreadsheetNumber form = SpreadsheetNumberForm(field);
  return form == SpreadsheetNumber::kGrouped || form == SpreadsheetNumber::kScientific;
}

}  // namespace corvane
