// Tests of quoted fields and of the separators of comma and tab files turned into a
// record line.
#include "program/records/quoted_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "program/records/validate_record.h"
#include "tests/records/printable.h"

namespace corvane {
namespace {

using test_support::Printable;

struct Case {
  char separator;
  std::string line;
  std::string record;
};

TEST(QuotedFieldsTest, TakesQuotesOffFieldsThatStartWithOne) {
  const Case kCases[] = {
      // Every cell quoted, as a spreadsheet writes text cells.
      {';', "\"0012345\";\"Caf\xE9 cr\xE8me 1/2 l\";\"\x80 10,19\"",
       "0012345;Caf\xE9 cr\xE8me 1/2 l;\x80 10,19"},
      // A doubled quote stands for one.
      {';', "12;\"Pipe 3-3/4\"\" copper\"", "12;Pipe 3-3/4\" copper"},
      {';', "12;\"\"\"Best\"\" tea\"", "12;\"Best\" tea"},
      // A separator inside quotes is text; a ';' of a cell's text becomes ',', in any
      // file, since the record's fields are separated by ';'.
      {';', "12;\"Tea; green, loose\";x", "12;Tea, green, loose;x"},
      {',', "12,\"Tea; green, loose\",x", "12;Tea, green, loose;x"},
      {'\t', "12\t\"Tea;;green\"\tx", "12;Tea,,green;x"},
      {'\t', "12\t\"Tab\there\"\tx", "12;Tab\there;x"},
      // A quote that does not start its field is text, and so is the rest of it.
      {';', "12;Pipe 3\" copper;x", "12;Pipe 3\" copper;x"},
      {';', "12;a\"b;\"c\"", "12;a\"b;c"},
      // An empty quoted field, anywhere.
      {';', "12;\"\";Tea", "12;;Tea"},
      {';', "\"\";Tea", ";Tea"},
      {';', "12;Tea;\"\"", "12;Tea;"},
      // Empty unquoted fields and a separator at the end stay.
      {',', "12,,Tea,", "12;;Tea;"},
      // A quoted field at the end of the line.
      {',', "12,\"Tea\"", "12;Tea"},
      // Nothing to change.
      {';', "12;Tea", "12;Tea"},
      {';', "", ""},
      // In a ';' file commas and tabs are text; in a ',' or tab file a ';' is text
      // anywhere, and becomes ','.
      {';', "12,5;Tea\tx", "12,5;Tea\tx"},
      {',', "12,Milk; fresh,4", "12;Milk, fresh;4"},
      {'\t', "12\tMilk; fresh\t4", "12;Milk, fresh;4"},
      {',', "12;4,Milk", "12,4;Milk"},
      // A closing quote followed by other text: the line is taken as it is, its
      // separators made ';', its own ';' kept.
      {';', "\"12\"3;Tea", "\"12\"3;Tea"},
      {';', "12;\"Tea\" green;x", "12;\"Tea\" green;x"},
      {',', "\"12\",\"Tea\" green,\"x\"", "\"12\";\"Tea\" green;\"x\""},
      // No closing quote: the same.
      {';', "12;\"Tea", "12;\"Tea"},
      {',', "\"12\",\"Tea,x", "\"12\";\"Tea;x"},
      {',', "\"12\",\"Tea; x\" green,y", "\"12\";\"Tea; x\" green;y"},
      {';', "12;\"Tea; x", "12;\"Tea; x"},
      {';', "12;\"Tea\"\"", "12;\"Tea\"\""},
  };
  for (const Case& c : kCases) {
    std::string out = "left over";
    UnquoteFields(c.line, c.separator, out);
    EXPECT_EQ(out, c.record) << Printable(c.line) << " read with " << Printable({&c.separator, 1})
                             << " gave " << Printable(out);
    if (out != c.line) {
      EXPECT_TRUE(MayHaveQuotedFields(c.line, c.separator)) << Printable(c.line);
    }
  }
  // The quick test: only a quote that starts a field, or another separator, counts.
  EXPECT_FALSE(MayHaveQuotedFields("12;Tea, green\tx", ';'));
  EXPECT_FALSE(MayHaveQuotedFields("12;Pipe 3-3/4\" copper;x\"y", ';'));
  EXPECT_TRUE(MayHaveQuotedFields("12;Pipe 3-3/4\" copper;\"x\"", ';'));
  EXPECT_TRUE(MayHaveQuotedFields("12,Tea", ','));
  EXPECT_TRUE(MayHaveQuotedFields("12;Tea", ','));
  EXPECT_FALSE(MayHaveQuotedFields("12 Tea", '\t'));
}

// The quotes come off before the record rules: a quoted barcode is checked as a
// barcode, and only a well quoted line has its quotes taken off.
TEST(QuotedFieldsTest, AQuotedBarcodeIsCheckedAsABarcode) {
  struct Check {
    std::string line;
    RejectionRule rule;
  };
  const Check kChecks[] = {
      {"\"0012345\";\"Tea\"", RejectionRule::kAccepted},
      {"\"18446744073709551616\";Tea", RejectionRule::kOutOfRange},
      {"\"12 3\";Tea", RejectionRule::kNonNumeric},
      {"\"12\"3;Tea", RejectionRule::kNonNumeric},
      {"\"12\";\"Tea", RejectionRule::kNonNumeric},
      {"\"12\";\"\"", RejectionRule::kNoDescription},
  };
  std::string record;
  for (const Check& c : kChecks) {
    UnquoteFields(c.line, ';', record);
    EXPECT_EQ(CheckRecord(record, true), c.rule) << Printable(c.line);
  }
}

}  // namespace
}  // namespace corvane
