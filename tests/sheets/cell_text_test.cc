/*
 * Checks, with tables of cases, how a number format code becomes a kind and a digit count, and how
 * a stored number is then shown as text. ClassifyFormatCode gives the format that NumberCellText
 * applies, and BuiltInFormatCode gives the code for a numeric id, so the built-in test runs the
 * three in a chain. Values go in as strings, the way a workbook stores them, which lets the digits
 * beyond a double's precision be judged too.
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
    // The number beside the kind counts digits: the least width for kZeroPadded, the decimals for
    // kFixed. {} is the default format, also given for percentages, fractions, exponents, times
    // and optional decimals such as "0.0#". Brackets with a colour, a condition or a currency do
    // not hide a date, but elapsed hours do: "[hh]:mm" stays {} even with yyyy behind it.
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
      {"#.00", {Kind::kFixed, 2}},
      {"#,###", {Kind::kFixed, 0}},
      {"0.00_€", {Kind::kFixed, 2}},
      {"0.00\\€", {Kind::kFixed, 2}},
      {"_-* #,##0.00\\ _€_-;\\-* #,##0.00\\ _€_-;_-* \"-\"??\\ _€_-;_-@_-", {Kind::kFixed, 2}},
      {"[$€-407] #,##0.00", {Kind::kFixed, 2}},
      {"0.0#", {}},
      {"0.00E+00", {}},
      {"0%", {}},
      {"# ?/?", {}},
      {"yyyy-mm-dd", {Kind::kDate, 0}},
      {"[$-409]d-mmm-yy;@", {Kind::kDate, 0}},
      {"[Magenta]yyyy-mm-dd", {Kind::kDate, 0}},
      {"[Color12]dd.mm.yyyy", {Kind::kDate, 0}},
      {"[<100]yyyy-mm-dd", {Kind::kDate, 0}},
      {"[$€-407]yyyy-mm-dd", {Kind::kDate, 0}},
      {"mmm-yy", {Kind::kDate, 0}},
      {"h:mm", {}},
      {"[h]:mm:ss", {}},
      {"[mm]:ss", {}},
      {"[SS]", {}},
      {"[hh]:mm \"on\" yyyy", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyFormatCode(c.code), c.format) << c.code;
  }
}

// Halves round away from zero, so 12.5 gives 13 and -12.5 gives -13. Currency signs and grouping
// do not reach the text: the code of id 7 holds a dollar sign, yet 12.5 shows as 12.50.
TEST(CellTextTest, BuiltInFormatsShowAsExcelShowsThem) {
  const struct {
    int id;
    const char* value;
    const char* text;
  } cases[] = {
      {0, "12.5", "12.5"},         {2, "12.5", "12.50"},
      {3, "1234.5678", "1235"},    {5, "12.5", "13"},
      {6, "-12.5", "-13"},         {7, "12.5", "12.50"},
      {8, "1234.5678", "1234.57"}, {14, "45356", "2024-03-05"},
      {37, "12.5", "13"},          {38, "12.5", "13"},
      {39, "12.5", "12.50"},       {40, "12.5", "12.50"},
      {41, "12.5", "13"},          {42, "12.5", "13"},
      {43, "12.5", "12.50"},       {44, "1234.5678", "1234.57"},
      {9, "0.5", "0.5"},           {49, "12.5", "12.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberCellText(c.value, ClassifyFormatCode(BuiltInFormatCode(c.id))), c.text) << c.id;
  }
  EXPECT_EQ(BuiltInFormatCode(7), R"("$"#,##0.00_);\("$"#,##0.00\))");
  EXPECT_EQ(BuiltInFormatCode(44), R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))");
  // An id without a code gives an empty string.
  EXPECT_EQ(BuiltInFormatCode(23), "");
}

// The default format keeps fifteen significant digits. Fixed decimals round the decimal digits, so
// 2.675 gives 2.68 although its double lies just below, and a value that rounds to zero loses its
// minus. Serial 60 is a 29 February 1900 that never was, which is why 61 is 1 March.
TEST(CellTextTest, NumbersShowAsTheirFormatsShowThem) {
  const NumberFormat general;
  // The sign is not part of the width: -42 becomes a minus and thirteen digits.
  const NumberFormat padded{Kind::kZeroPadded, 13};
  const NumberFormat two{Kind::kFixed, 2};
  const NumberFormat date{Kind::kDate, 0};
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
      {"1234.5678", ClassifyFormatCode("#.00"), "1234.57"},
      {"1234.5678", ClassifyFormatCode("#,###"), "1235"},
      {"1234.5678", ClassifyFormatCode("0.00_€"), "1234.57"},
      {"45356", ClassifyFormatCode("[Magenta]yyyy-mm-dd"), "2024-03-05"},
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
  // In the 1904 system day 0 is itself a date, while the other table starts with serial 1.
  EXPECT_EQ(NumberCellText("0", date, /*date1904=*/true), "1904-01-01");
}

TEST(CellTextTest, DigitsBeyondTheFifteenthAreFlagged) {
  EXPECT_TRUE(HasMoreThan15Digits("12345678901234567"));
  EXPECT_TRUE(HasMoreThan15Digits("1.2345678901234568E+16"));
  EXPECT_TRUE(HasMoreThan15Digits("1234567890123456"));
  EXPECT_FALSE(HasMoreThan15Digits("123456789012345"));
  EXPECT_FALSE(HasMoreThan15Digits("4006381333931"));
  EXPECT_FALSE(HasMoreThan15Digits("2.5"));
  // Seventeen digits, but they name the same double as 0.99, so nothing is lost at fifteen.
  EXPECT_FALSE(HasMoreThan15Digits("0.98999999999999999"));
  EXPECT_TRUE(HasMoreThan15Digits("0.1234567890123456"));
  EXPECT_FALSE(HasMoreThan15Digits("text"));
}

}  // namespace
}  // namespace corvane
