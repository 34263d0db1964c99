/*
 * Checks how a number cell of a sheet becomes text. A format code is first classified into a kind
 * and a digit count, and that format then decides how the stored number, passed as text, is
 * written out. A separate check flags numbers with more digits than the fifteen that the text
 * keeps.
 */
#include "program/sheets/cell_text.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

using Kind = NumberFormat::Kind;

TEST(CellTextTest, FormatCodesAreClassified) {
  const struct {
    const char* code;
    // The default format {} stands for every code without a kind of its own, such as percent,
    // fraction, exponent or time only, so those cells show as General does.
    NumberFormat format;
  } cases[] = {
      {"General", {}},
      {"@", {}},
      {"0000000000000", {Kind::kZeroPadded, 13}},
      {"0", {Kind::kZeroPadded, 1}},
      {"0.00", {Kind::kFixed, 2}},
      {"#,##0.00", {Kind::kFixed, 2}},
      {"#,##0", {Kind::kFixed, 0}},
      {"#,##0.00 \"EUR\";[Red]-#,##0.00", {Kind::kFixed, 2}},
      {"0.0#", {}},
      {"0.00E+00", {}},
      {"0%", {}},
      {"# ?/?", {}},
      {"yyyy-mm-dd", {Kind::kDate, 0}},
      {"[$-409]d-mmm-yy;@", {Kind::kDate, 0}},
      {"mmm-yy", {Kind::kDate, 0}},
      {"h:mm", {}},
      {"[h]:mm:ss", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyFormatCode(c.code), c.format) << c.code;
  }
  EXPECT_EQ(ClassifyFormatCode(BuiltInFormatCode(14)).kind, Kind::kDate);
  EXPECT_EQ(ClassifyFormatCode(BuiltInFormatCode(2)), (NumberFormat{Kind::kFixed, 2}));
  EXPECT_EQ(ClassifyFormatCode(BuiltInFormatCode(7)), NumberFormat{});
}

TEST(CellTextTest, NumbersShowAsTheirFormatsShowThem) {
  const NumberFormat general;
  // The count is the minimum width for kZeroPadded, without the minus sign, and the number of
  // decimals for kFixed.
  const NumberFormat padded{Kind::kZeroPadded, 13};
  const NumberFormat two{Kind::kFixed, 2};
  const NumberFormat date{Kind::kDate, 0};
  // Rounding follows the decimal digits: 2.675 is stored as a double just below that, yet must
  // give 2.68. Day 60 is 1900-02-29, a date that never existed, so day 61 is March 1.
  const struct {
    const char* value;
    NumberFormat format;
    const char* text;
  } cases[] = {
      {"4006381333931", general, "4006381333931"},
      {"4.006381333931E+12", general, "4006381333931"},
      {"1E+20", general, "100000000000000000000"},
      {"12345678901234567", general, "12345678901234600"},
      {"0.30000000000000004", general, "0.3"},
      {"2.5", general, "2.5"},
      {"-0.125", general, "-0.125"},
      {"1.5E-7", general, "1.5E-07"},
      {"0", general, "0"},
      {"12345678905", padded, "0012345678905"},
      {"12345678905.4", padded, "0012345678905"},
      {"-42", padded, "-0000000000042"},
      {"2.5", two, "2.50"},
      {"1234.5", two, "1234.50"},
      {"2.675", two, "2.68"},
      {"0.995", two, "1.00"},
      {"-0.001", two, "0.00"},
      {"99.999", {Kind::kFixed, 0}, "100"},
      {"45356", date, "2024-03-05"},
      {"45356.75", date, "2024-03-05"},
      {"1", date, "1900-01-01"},
      {"59", date, "1900-02-28"},
      {"60", date, "1900-02-29"},
      {"61", date, "1900-03-01"},
      {"not a number", general, "not a number"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberCellText(c.value, c.format), c.text) << c.value;
  }
  // Day 0 is the first day of the 1904 system.
  EXPECT_EQ(NumberCellText("0", date, /*date1904=*/true), "1904-01-01");
}

TEST(CellTextTest, DigitsBeyondTheFifteenthAreFlagged) {
  EXPECT_TRUE(HasMoreThan15Digits("12345678901234567"));
  EXPECT_TRUE(HasMoreThan15Digits("1.2345678901234568E+16"));
  EXPECT_TRUE(HasMoreThan15Digits("1234567890123456"));
  EXPECT_FALSE(HasMoreThan15Digits("123456789012345"));
  EXPECT_FALSE(HasMoreThan15Digits("4006381333931"));
  EXPECT_FALSE(HasMoreThan15Digits("2.5"));
  // Seventeen digits are written here, but the double is the one nearest 0.99, so counting
  // characters is not enough.
  EXPECT_FALSE(HasMoreThan15Digits("0.98999999999999999"));
  EXPECT_TRUE(HasMoreThan15Digits("0.1234567890123456"));
  EXPECT_FALSE(HasMoreThan15Digits("text"));
}

}  // namespace
}  // namespace corvane
