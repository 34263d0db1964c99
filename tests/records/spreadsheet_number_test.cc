// Tests of the forms of a number that spreadsheets write.
#include "program/records/spreadsheet_number.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/records/printable.h"

namespace corvane {
namespace {

using test_support::Printable;

TEST(SpreadsheetNumberTest, TellsDigitsGroupsAndScientificNotation) {
  using enum SpreadsheetNumber;
  struct Case {
    std::string field;
    SpreadsheetNumber form;
  };
  const Case kCases[] = {
      {"4006381333931", kDigits},
      {"  0012 ", kDigits},
      // Grouped in threes by each mark, one mark throughout.
      {"4,006,381,333,931", kGrouped},
      {"4.006.381.333.931", kGrouped},
      {"4 006 381", kGrouped},
      {"4\xA0"
       "006\xA0"
       "381",
       kGrouped},
      {"4\xC2\xA0"
       "006",
       kGrouped},
      {" 400,638 ", kGrouped},
      {"4,006.381", kNone},
      {"4,06,381", kNone},
      {"4006,381", kNone},
      {"4,0061", kNone},
      {"4,", kNone},
      {",006", kNone},
      {"4\xC2"
       "006",
       kNone},
      // Scientific notation, with either decimal mark.
      {"4.00638E+12", kScientific},
      {"4,00638E+12", kScientific},
      {"4E12", kScientific},
      {"4.1e-3", kScientific},
      {"4.E+12", kNone},
      {"4.00638E+", kNone},
      {"E+12", kNone},
      {"4.00638E+12x", kNone},
      // Anything else.
      {"", kNone},
      {"   ", kNone},
      {"-12", kNone},
      {"12.5", kNone},
      {"1 2", kNone},
      {"12a", kNone},
      {std::string(kMaxSpreadsheetNumberSize - 1, ' ') + "1", kDigits},
      {std::string(kMaxSpreadsheetNumberSize, ' ') + "1", kNone},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(SpreadsheetNumberForm(c.field), c.form) << Printable(c.field);
    EXPECT_EQ(IsNumberFormatBarcode(c.field), c.form == kGrouped || c.form == kScientific)
        << Printable(c.field);
    // Every byte of a number is one that may be in one.
    if (c.form != kNone) {
      for (char b : c.field) EXPECT_TRUE(MayBeInSpreadsheetNumber(b)) << Printable(c.field);
    }
  }
}

}  // namespace
}  // namespace corvane
