// Tests of the choice of a file's separator from its first lines.
#include "program/records/field_separator.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/records/printable.h"

namespace corvane {
namespace {

using test_support::Printable;

char ChooseAtOnce(const std::string& text) {
  SeparatorChoice choice;
  choice.Take(text);
  return choice.Separator();
}

TEST(FieldSeparatorTest, TheSeparatorAfterTheMostNumberFirstFieldsWins) {
  struct Case {
    std::string text;
    char separator;
  };
  const Case kCases[] = {
      {"", ';'},
      {"12;Tea\r\n", ';'},
      {"12,Tea\r\n", ','},
      {"12\tTea\r\n", '\t'},
      // Numbers as spreadsheets write them: grouped by each mark, or in scientific
      // notation. "4" before a ',' counts for ',' too; the tie goes to ';', and to the
      // tab before ','.
      {"4,006,381,333,931;Stabilo Boss\n4,006,381,333,932;Pen\n", ';'},
      {"4.006.381.333.931;Stabilo\n", ';'},
      {"4 006 381 333 931;Stabilo\n", ';'},
      {"4\xA0"
       "006\xA0"
       "381;Stabilo\n",
       ';'},
      {"4\xC2\xA0"
       "006\xC2\xA0"
       "381\tStabilo\n",
       '\t'},
      {"4,006,381,333,931\tStabilo Boss\n", '\t'},
      {"4.006.381.333.931,Stabilo\n", ','},
      {"\"4,006,381,333,931\",Stabilo\n", ','},
      {"4.00638E+12,Tea\n4.00638E+12,Milk\n", ','},
      {"\"4,00638E+12\",Tea\n", ','},
      {"4,00638E+12;Tea\n", ';'},
      {"4,00638E+12\tTea\n", '\t'},
      // Spaces around the number, which the record rules trim, are allowed.
      {"4006381333931 ,Tea\n  12  ,Milk\n", ','},
      {"\" 12 \"\tTea\n", '\t'},
      // Not numbers, so the one line of ',' wins: groups of other sizes, mixed marks,
      // a decimal part, a sign, a bare exponent.
      {"4,06,381;Tea\n40063,813;x\n4,006.381;x\n12.5;a\n-12;a\n1e5e;a\nE12;a\n1 2;a\n9,x\n", ','},
      // Quotes come off the first field; its text must be a number.
      {"\"0012\",\"Tea\"\r\n", ','},
      {"\"0012\"\t\"Tea\"\n", '\t'},
      {"\"\",Tea\n\"12 3\",Tea\n\"12\"\"3\",Tea\n\"1,2\",Tea\n", ';'},
      // A quoted first field counts only in a well quoted line; an unquoted one
      // whatever follows it.
      {"\"12\",\"Tea\" green\n", ';'},
      {"\"12\",\"Tea\n", ';'},
      {"\"12\",\"Tea \"\"green\"\"\",x\n", ','},
      {"12,\"Tea\" green\n", ','},
      // Digits followed by anything else, or by the end of the line, count nowhere.
      {"12\n-12,a\n12.5,a\nabc,a\n 1 2,a\n", ';'},
      {"\"12\"\n", ';'},
      // The most lines win: a header line and a few commas inside fields change
      // nothing.
      {"Barcode,Name\n12,Tea\n13,Milk\n14;Soup\n", ','},
      {"12;Tea, green\n13;Milk, 1,5 l\n14,x\n", ';'},
      // A tie goes to ';', and between the others to the tab.
      {"12;a\n13,b\n", ';'},
      {"12;a\n13\tb\n", ';'},
      {"12\ta\n13,b\n", '\t'},
      {"12;a\n13,b\n14\tc\n15,d\n", ','},
      // A last line without its end counts; a UTF-8 byte-order mark is passed over.
      {"12;a\n13,b\n14,c", ','},
      {"\xEF\xBB\xBF\"12\",a", ','},
      {"\xEF\xBB"
       "12,a",
       ';'},
      // CR LF ends one line, as CR alone and LF alone do.
      {"12,a\r13,b\r\n14,c\n15;d\r\n\r\n16;e\n", ','},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ChooseAtOnce(c.text), c.separator) << Printable(c.text);
    // The text may come in pieces of any size.
    SeparatorChoice bytewise;
    for (char b : c.text) bytewise.Take(std::string(1, b));
    EXPECT_EQ(bytewise.Separator(), c.separator) << Printable(c.text) << " byte by byte";
  }
}

TEST(FieldSeparatorTest, OnlyTheFirstLinesCount) {
  std::string text;
  for (std::int64_t i = 0; i < kSeparatorSampleLines - 1; ++i) text += i % 2 ? "12;a\r\n" : "\r\n";
  // Line 1,024, then more lines than the sample holds with another separator.
  text += "\"1\",\"x\"";
  SeparatorChoice choice;
  choice.Take(text);
  EXPECT_FALSE(choice.complete());
  EXPECT_EQ(choice.Separator(), ';');
  // The sample's last line ends; the lines behind it change nothing.
  std::string behind = "\r\n";
  for (int i = 0; i < 2000; ++i) behind += "12,a\n";
  choice.Take(behind);
  EXPECT_TRUE(choice.complete());
  EXPECT_EQ(choice.lines(), kSeparatorSampleLines);
  EXPECT_EQ(choice.Separator(), ';');

  // 511 lines each and an empty one: the 1,024th line decides, and the lines behind
  // it do not.
  std::string close = "\n";
  for (std::int64_t i = 0; i < kSeparatorSampleLines / 2 - 1; ++i) close += "12;a\n12,a\n";
  EXPECT_EQ(ChooseAtOnce(close + "13,a\n" + "14;a\n14;a\n"), ',');
  EXPECT_EQ(ChooseAtOnce(close + "13;a\n"), ';');
}

}  // namespace
}  // namespace corvane
