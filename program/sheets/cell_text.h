// How a spreadsheet cell's value becomes the text of a record's field: numbers as the
// formats of barcode and price columns show them, dates as yyyy-mm-dd.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// What a number format shows, reduced to what the text of a field needs.
struct NumberFormat {
  enum class Kind {
    // The shortest form of the value with at most 15 significant digits; a whole
    // number never with an exponent.
    kGeneral,
    // Rounded to a whole number, padded with leading zeros to `digits` digits (a
    // format made only of zeros: 0000000000000).
    kZeroPadded,
    // `digits` decimals after a ".", no grouping (0.00, #,##0.00, #,##0, #.00).
    kFixed,
    // The day as yyyy-mm-dd.
    kDate,
  };
  Kind kind = Kind::kGeneral;
  int digits = 0;
  friend bool operator==(const NumberFormat&, const NumberFormat&) = default;
};

// The format of an Office Open XML format code ("0.00", "[$-409]d-mmm-yy;@").
NumberFormat ClassifyFormatCode(std::string_view code);
// The code of a built-in Office Open XML number format id, or empty for an id that has
// none (those are shown as General).
std::string_view BuiltInFormatCode(int id);

// A number cell's text. value is the number as the file writes it ("12.5", "1E+20");
// a date is a serial day number (1900 system, or counted from 1904-01-01 when
// date1904). Text that is no number comes back as it is.
std::string NumberCellText(std::string_view value, NumberFormat format, bool date1904 = false);

// True when the number value (as the file writes it) is a whole number of more than 15
// digits, or another number than the one its first 15 significant digits give: a
// spreadsheet keeps 15, so the digits beyond are not those that were typed.
bool HasMoreThan15Digits(std::string_view value);

}  // namespace corvane
