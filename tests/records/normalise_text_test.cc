// Tests of the record text normalisation: the documented examples and the cases where
// the order of the rules decides the result, each for the production and the literal
// form.
#include "program/records/normalise_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/records/printable.h"
#include "tests/support/normalise_reference.h"

namespace corvane {
namespace {

using test_support::Printable;

struct Case {
  std::string before;
  std::string after;
};

// Adjacent literals keep a hex escape from swallowing the letters behind it.
const Case kExamples[] = {
    {"123;Milk 2 1/2 gal", "123;Milk 2 \x03 gal"},
    {"123;Pipe 3-3/4\"", "123;Pipe 3-\x04"},
    {"123;1/2 price", "123;1/2 price"},
    {"123;Size 21/2", "123;Size 21/2"},
    {"123;Size 1/45",
     "123;Size \x02"
     "5"},
    {"123;[Sale] Tea", "123;(Sale) Tea"},
    {"123;Cr\xE8me br\xFBl\xE9"
     "e",
     "123;Creme brulee"},
    {"123;\xC9"
     "COLE",
     "123;eCOLE"},
    {"123;Oven 350\xB0", "123;Oven 350 degrees"},
    {"123;Oven 350 \xB0", "123;Oven 350  degrees"},
    {"123;Wait\x85", "123;Wait , "},
    {"123;Tom\x92s \x91"
     "best\x92",
     "123;Tom's best'"},
    {"123;A \x96 B", "123;A - B"},
    {"123;A - B", "123;A-B"},
    {"123;_N01 Hello", "123;\x08Hello"},
    {"123;_N011",
     "123;\x08"
     "1"},
    {"123;Caf\xE9 \xE7 \x80"
     "5",
     "123;Cafe  5"},
    {"4006381333931;Plain text, nothing to do (42)",
     "4006381333931;Plain text, nothing to do (42)"},
    {"", ""},
};

// Cases where the order of the rules, or the moment a byte is deleted, matters.
const Case kInteractions[] = {
    // " - " collapses before the fractions are looked for and may make a new one.
    {"x - 1/4", "x-\x02"},
    {" - - ", "-- "},
    {" - - - ", "---"},
    {" - - 1/2", "-- \x03"},
    {"a- 1/2", "a- \x03"},
    {"-1/2-3/4 1/4", "-\x03-\x04 \x02"},
    {"1/4", "1/4"},
    {" 1/4 1/4", " \x02 \x02"},
    {" 3/2", " 3/2"},
    // Text that turns into a space or hyphen only later leads no fraction.
    {"\xA0"
     "1/2",
     " 1/2"},
    {"\x96"
     "1/2",
     "-1/2"},
    {" \x96 ", " - "},
    {" \"1/2", " 1/2"},
    {" -\"1/2", " -1/2"},
    // Fraction characters typed in the line.
    {"\xBC\xBD\xBE", "\x02\x03\x04"},
    // Tokens form across bytes the table deletes...
    {"_N0\"1", "\x08"},
    {"_\x80N\x91"
     "3\x93\x94\x98\x99\xAE"
     "5",
     "\x10"},
    {"_N01\" x", "\x08x"},
    // ...but not across bytes only the final deletion removes.
    {"_N0\xB9"
     "1",
     "_N01"},
    {"_N0\xE5"
     "1 x",
     "_N01 x"},
    {"_N01\xE5 x", "\x08 x"},
    // A space produced by the table goes with the token before it.
    {"_N01\x85", "\x08, "},
    {"_N01\xB0",
     "\x08"
     "degrees"},
    {"_N01\xA0x", "\x08x"},
    {"_N01 1/2", "\x08\x03"},
    {"_N01 - x", "\x08-x"},
    // One space only, every token, and no other numbers or cases.
    {"_N01  x", "\x08 x"},
    {"__N01", "_\x08"},
    {"_N_N02", "_N\x09"},
    {"_N01_N02 _N03_N32_N33_N34_N35 .", "\x08\x09\x0B\x0C\x0E\x0F\x10."},
    {"_N04 _N31 _N36 _n01 _N001 _N301", "_N04 _N31 _N36 _n01 _N001 _N301"},
    // Every high byte the table does not name is deleted.
    {"a\x81\x8D\x8F\x90\x9D\xA3\xA9\xDF\xE5\xE7\xEC\xEF\xD1\xD2z", "az"},
    {std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
};

void ExpectBothForms(const Case& c) {
  std::string line = c.before;
  std::string scratch;
  NormaliseRecordText(line, scratch);
  EXPECT_EQ(line, c.after) << "production, input " << Printable(c.before) << " gave "
                           << Printable(line);
  const std::string reference = NormaliseRecordTextReference(c.before);
  EXPECT_EQ(reference, c.after) << "reference, input " << Printable(c.before) << " gave "
                                << Printable(reference);
}

TEST(NormaliseRecordTextTest, DocumentedExamples) {
  for (const Case& c : kExamples) ExpectBothForms(c);
}

TEST(NormaliseRecordTextTest, OrderOfTheRules) {
  for (const Case& c : kInteractions) ExpectBothForms(c);
}

TEST(NormaliseRecordTextTest, EveryByteAlone) {
  // Each single byte: the table's replacement, or deletion above 127.
  for (int b = 0; b < 256; ++b) {
    const std::string before(1, static_cast<char>(b));
    std::string line = before;
    std::string scratch;
    NormaliseRecordText(line, scratch);
    EXPECT_EQ(line, NormaliseRecordTextReference(before)) << Printable(before);
    for (unsigned char c : line) {
      EXPECT_TRUE(c < 0x80) << Printable(before);
    }
  }
}

TEST(NormaliseRecordTextTest, ScratchIsReusedAcrossLongAndShortLines) {
  std::string scratch;
  std::string line = "1;" + std::string(100000, '\xB0');
  NormaliseRecordText(line, scratch);
  std::string expected = "1;";
  for (int i = 0; i < 100000; ++i) expected += " degrees";
  EXPECT_EQ(line, expected);

  const std::size_t grown = scratch.capacity();
  line = "2;[x] _N02 y";
  NormaliseRecordText(line, scratch);
  EXPECT_EQ(line, "2;(x) \x09y");
  EXPECT_EQ(scratch.capacity(), grown);
}

}  // namespace
}  // namespace corvane
