// Tests of the five record rules in both versions and of the rejection entry.
#include "program/records/validate_record.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "program/job/job_log.h"
#include "program/job/process_batch.h"
#include "program/layout/database_format.h"
#include "program/platform/locale_format.h"
#include "tests/records/printable.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using R = RejectionRule;
using test_support::Printable;

// A record line with the verdict expected from each rule set: version1 when CheckRecord is called
// with false, version3 when it is called with true.
struct Case {
  std::string line;
  R version1;
  R version3;
};

TEST(CheckRecordTest, RulesInBothVersions) {
  // Forty digits are twice the twenty that the largest 64-bit value has, so version 3 must answer
  // kOutOfRange and not a value that wrapped round.
  const std::string kForty(40, '7');
  // Several rows break two rules at once and so fix which one is reported. "\tSoup" has no
  // separator either, yet gives kNonPrinting; "abc;" gives kNoDescription in version 3 too,
  // although its barcode is not a number. An empty barcode as in ";Soup" is kNoSeparator, while
  // one of spaces only is accepted.
  const Case kCases[] = {
      {"", R::kNoSeparator, R::kNoSeparator},
      {"Soup", R::kNoSeparator, R::kNoSeparator},
      {";Soup", R::kNoSeparator, R::kNoSeparator},
      {";;Soup", R::kNoSeparator, R::kNoSeparator},
      {"12345;Soup", R::kAccepted, R::kAccepted},
      {"12345;So\tup", R::kNonPrinting, R::kNonPrinting},
      {std::string("12345;Soup;x\0y", 14), R::kNonPrinting, R::kNonPrinting},
      {"12345;So\x7Fup", R::kAccepted, R::kAccepted},
      {"12345;So\xA0up", R::kAccepted, R::kAccepted},
      {"12345;", R::kNoDescription, R::kNoDescription},
      {"12345;;Soup", R::kNoDescription, R::kNoDescription},
      {"12345;;", R::kNoDescription, R::kNoDescription},
      {"12345; ;Soup", R::kAccepted, R::kAccepted},
      {"abc;Soup", R::kAccepted, R::kNonNumeric},
      {"abc;", R::kNoDescription, R::kNoDescription},
      {"  0042  ;Soup", R::kAccepted, R::kAccepted},
      {"-5;Soup", R::kAccepted, R::kNonNumeric},
      {"+5;Soup", R::kAccepted, R::kNonNumeric},
      {"1.5;Soup", R::kAccepted, R::kNonNumeric},
      {"1 5;Soup", R::kAccepted, R::kNonNumeric},
      {"18446744073709551615;Soup", R::kAccepted, R::kAccepted},
      {"18446744073709551616;Soup", R::kAccepted, R::kOutOfRange},
      {kForty + ";Soup", R::kAccepted, R::kOutOfRange},
      {"   ;Soup", R::kAccepted, R::kAccepted},
      {std::string(20, ' ') + "; ;", R::kAccepted, R::kAccepted},
      // Beyond the table: the order of the rules and the exact comparison.
      {"\tSoup", R::kNonPrinting, R::kNonPrinting},
      {"\x1F;Soup", R::kNonPrinting, R::kNonPrinting},
      {"x;Soup\x1F", R::kNonPrinting, R::kNonPrinting},
      {"99999999999999999999999;", R::kNoDescription, R::kNoDescription},
      {"0000000000000000000018446744073709551615;Soup", R::kAccepted, R::kAccepted},
      {"00000000000000000000000000000000000000000;Soup", R::kAccepted, R::kAccepted},
      {"99999999999999999999;Soup", R::kAccepted, R::kOutOfRange},
      {"18446744073709551614;Soup", R::kAccepted, R::kAccepted},
      {"28446744073709551615;Soup", R::kAccepted, R::kOutOfRange},
      {"1844674407370955161;Soup", R::kAccepted, R::kAccepted},
      {"12a;Tea", R::kAccepted, R::kNonNumeric},
      {"\xEF\xBB\xBF"
       "123;Tea",
       R::kAccepted, R::kNonNumeric},
  };
  for (const Case& c : kCases) {
    for (const bool version3 : {false, true}) {
      SCOPED_TRACE(std::string(version3 ? "version 3: " : "version 1: ") + Printable(c.line));
      RecordLayout layout;
      // Preset to a value that no accepted line can have, since each of them contains a ";". A
      // CheckRecord that forgot to fill in the position would therefore fail the comparison below.
      layout.separator = std::string::npos;
      const R rule = CheckRecord(c.line, version3, &layout);
      EXPECT_EQ(rule, version3 ? c.version3 : c.version1);
      // The layout argument is optional, and asking for it must not change the verdict.
      EXPECT_EQ(CheckRecord(c.line, version3), rule);
      // Nothing is expected of the layout of a rejected line.
      if (rule != R::kAccepted) continue;
      // The layout of an accepted line: its first ";", and in version 3 the value of
      // the barcode before it as the database stores it.
      const std::size_t separator = c.line.find(';');
      EXPECT_EQ(layout.separator, separator);
      // Version 1 also accepts barcodes such as "abc" that have no numeric value, so its key must
      // stay empty. For version 3 the expected key comes from ParseBarcodeKey, which is why the
      // table below repeats some lines with their values written out.
      EXPECT_EQ(layout.key, version3
                                ? ParseBarcodeKey(std::string_view(c.line).substr(0, separator))
                                : std::nullopt);
    }
  }
  // The values themselves, where the barcode has spaces, leading zeros or none at all.
  const struct {
    std::string line;
    // Zero-based index of the first ";". In "  0042  ;Soup" two spaces, four digits and two spaces
    // come before it, so it is 8.
    std::size_t separator;
    // The barcode's value without its spaces and leading zeros: "  0042  " gives 42, and a field
    // of spaces only gives 0.
    std::uint64_t key;
  } kKeys[] = {
      {"12345;Soup", 5, 12345},
      {"  0042  ;Soup", 8, 42},
      {"   ;Soup", 3, 0},
      {"0000000000000000000018446744073709551615;Soup", 40, 18446744073709551615ull},
      {std::string(20, ' ') + "; ;", 20, 0},
  };
  // Version 3 only, because version 1 yields no key.
  for (const auto& k : kKeys) {
    RecordLayout layout;
    // An assertion that ends the test, since the layout checks after it mean nothing for a
    // rejected line.
    ASSERT_EQ(CheckRecord(k.line, true, &layout), R::kAccepted) << Printable(k.line);
    EXPECT_EQ(layout.separator, k.separator) << Printable(k.line);
    // Compared as an optional, so that an empty key fails even where the expected value is 0.
    EXPECT_EQ(layout.key, std::optional<std::uint64_t>(k.key)) << Printable(k.line);
  }
}

TEST(CheckRecordTest, LongLinesUseFullWidthPositions) {
  // The first separator lies far beyond any 16-bit position.
  const std::string barcode(60000, '1');
  // The separator is at index 60000, above 32767, the largest signed 16-bit number. A position cut
  // to that width would turn negative, and the line would no longer be accepted.
  EXPECT_EQ(CheckRecord(barcode + ";Soup", false), R::kAccepted);
  // The same line under version 3: the separator is found, and then the 60000-digit value is
  // refused for its size.
  EXPECT_EQ(CheckRecord(barcode + ";Soup", true), R::kOutOfRange);
  EXPECT_EQ(CheckRecord(barcode + ";", false), R::kNoDescription);
  EXPECT_EQ(CheckRecord("1;" + std::string(100000, 'x'), true), R::kAccepted);
  // The control byte is the last of the line, at index 100002, so the search for non-printing
  // bytes has to cover the whole description.
  EXPECT_EQ(CheckRecord("1;" + std::string(100000, 'x') + "\x01", true), R::kNonPrinting);
}

TEST(RejectionMessageTest, ExactTexts) {
  // An accepted record has no message; the other texts are compared in full because they go into
  // the error log word for word.
  EXPECT_EQ(RejectionMessage(R::kAccepted), "");
  EXPECT_EQ(RejectionMessage(R::kNonPrinting),
            "Barcode contains non-printing characters. Record omitted from output file.");
  EXPECT_EQ(RejectionMessage(R::kNoSeparator),
            "Barcode field cannot be identified. Record omitted from output file.");
  EXPECT_EQ(RejectionMessage(R::kNonNumeric),
            "Barcode field is non-numeric. Record omitted from output file.");
  EXPECT_EQ(RejectionMessage(R::kOutOfRange),
            "Barcode value is out of range. Record omitted from output file.");
  EXPECT_EQ(RejectionMessage(R::kNoDescription),
            "Description field missing. Record omitted from output file.");
}

// Runs accepted and rejected lines through one log and then compares the whole file, so that an
// extra entry, a missing one or a changed order all fail.
TEST(ValidateRecordTest, WritesOneEntryPerRejectionAndNothingOnAcceptance) {
  test_support::TempFolder folder;
  FixedLocale locale;
  JobLog log(locale);
  const std::string path = folder / "ERRORS.LOG";
  log.Create(SystemFileSystem(), path);

  EXPECT_TRUE(ValidateRecord("12345;Soup", true, 1, log));
  EXPECT_FALSE(ValidateRecord("12a;Tea", true, 2, log));
  // The line that version 3 has just rejected passes under version 1, and no entry for record 3
  // may appear in the file.
  EXPECT_TRUE(ValidateRecord("12a;Tea", false, 3, log));
  // Two details in one call: the quotes inside the line are logged as they are, not doubled, and
  // the record number 1000 is written with a group mark, as "1,000".
  EXPECT_FALSE(ValidateRecord("5\"x7\";Frame", true, 1000, log));
  // An empty line still gets a full entry, its text shown as a bare pair of quotes.
  EXPECT_FALSE(ValidateRecord("", false, 1001, log));
  // Closed before the file is read back, so that the comparison sees the finished log.
  log.Close();

  // An entry is three lines ending in CR LF: the numbered message, the record in quotes and an
  // empty line. The last entry ends with the empty line too.
  EXPECT_EQ(test_support::ReadFile(path),
            "Record 2: Barcode field is non-numeric. Record omitted from output file.\r\n"
            "\"12a;Tea\"\r\n"
            "\r\n"
            "Record 1,000: Barcode field is non-numeric. Record omitted from output file.\r\n"
            "\"5\"x7\";Frame\"\r\n"
            "\r\n"
            "Record 1,001: Barcode field cannot be identified. Record omitted from output "
            "file.\r\n"
            "\"\"\r\n"
            "\r\n");
}

}  // namespace
}  // namespace corvane
