// The one scan of a line against its byte-by-byte definition, wherever the bytes fall
// in the 16-byte blocks; and the first pass's quick verdict against the rules.
#include "program/records/plain_line.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "program/records/validate_record.h"

namespace corvane {
namespace {

// What ScanLine must find in the line that starts text, byte by byte; a byte after
// the text counts as 0.
LineScan NaiveScan(std::string_view text) {
  LineScan scan;
  const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
  std::size_t i = 0;
  while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
  scan.size = i;
  scan.separator = std::min(text.find(';'), scan.size);
  for (std::size_t k = 0; k < scan.size; ++k) {
    const char c = text[k];
    const auto b = static_cast<unsigned char>(c);
    scan.odd |= b < 0x20 || c == '"';
    scan.high |= b > 0x7F || c == '[' || c == ']';
    scan.pairs |= (c == ' ' || c == ';') && at(k + 1) == c;
    scan.rewrite |=
        c == '_' || (c == ' ' && at(k + 1) == '-') || ((c == ' ' || c == '-') && at(k + 2) == '/');
  }
  return scan;
}

void ExpectScan(std::string_view text) {
  const LineScan want = NaiveScan(text);
  const LineScan got = ScanLine(text);
  EXPECT_EQ(got.size, want.size);
  EXPECT_EQ(got.separator, want.separator);
  EXPECT_EQ(got.odd, want.odd);
  EXPECT_EQ(got.high, want.high);
  EXPECT_EQ(got.pairs, want.pairs);
  EXPECT_EQ(got.rewrite, want.rewrite);
  const LineScan rules = ScanLineForRules(text);
  EXPECT_EQ(rules.size, want.size);
  EXPECT_EQ(rules.separator, want.separator);
  EXPECT_EQ(rules.odd, want.odd);
  EXPECT_EQ(rules.high, want.high);
}

TEST(ScanLineTest, FindsEachPatternWhereverItFalls) {
  // Each pattern at every place in a line of plain letters, the line ended in each
  // way or not at all, and followed by more text (which the scan may look into).
  const std::string patterns[] = {"",  ";", "\x01", "\t", "\x1F", "\"", "\x80", "\xFF",
                                  "[", "]", "  ",   ";;", " -",   "- ", " 1/",  "-3/",
                                  "/", "_", "_N01", " ;", "\x7F", "~"};
  const std::string ends[] = {"", "\r", "\n", "\r\n", "\r;next  line_\r", "\n 1/2"};
  for (const std::string& pattern : patterns) {
    for (std::size_t at = 0; at <= 40; ++at) {
      for (const std::string& end : ends) {
        std::string line = "12345;" + std::string(at, 'x');
        line += pattern;
        line += std::string(40 - at, 'y');
        SCOPED_TRACE(testing::PrintToString(line + end));
        ExpectScan(line + end);
        // The pattern as the line's last bytes, where a pair or slash may reach past
        // the end into the next line.
        ExpectScan(line.substr(0, 6 + at) + pattern + end);
      }
    }
  }
}

TEST(ScanLineTest, LongLinesAndEmptyOnes) {
  ExpectScan("");
  ExpectScan("\r\n");
  ExpectScan(std::string(1000, 'a') + ";" + std::string(1000, 'b') + "\r");
  ExpectScan(std::string(1000, 'a') + "  " + std::string(17, 'b'));
}

// Lines for the first pass's checks: each rule, quoted fields, UTF-8 and
// Windows-1252, brackets, and barcodes around the longest key.
const char* const kLines[] = {"5012345678900;Tea",
                              "5012345678900;Tea;12.5",
                              "12;Tea",
                              " 12 ;Tea",
                              "1a;Tea",
                              "18446744073709551615;x",
                              "18446744073709551616;x",
                              ";Tea",
                              "Tea",
                              "12;",
                              "12;;Tea",
                              "12;Tea\x01",
                              "12;\"Tea\"",
                              "12;Caf\xC3\xA9",
                              "12;Caf\xE9",
                              "12;[Tea]",
                              "12345678901234567;x"};

TEST(QuickCheckLineTest, AgreesWithTheRulesOrDefers) {
  for (const bool version3 : {true, false}) {
    for (const std::string line : kLines) {
      SCOPED_TRACE(testing::PrintToString(line) + (version3 ? " v3" : " v1"));
      const QuickVerdict verdict = QuickCheckLine(line, ScanLineForRules(line), version3);
      const bool accepted = CheckRecord(line, version3) == RejectionRule::kAccepted;
      if (line.find_first_of("\"\x01\xC3") != std::string::npos) {
        // Quoted fields and UTF-8 change the line before the rules see it; a control
        // byte is rare enough to be left to them too.
        EXPECT_EQ(verdict, QuickVerdict::kUnknown);
      } else {
        EXPECT_EQ(verdict, accepted ? QuickVerdict::kAccepted : QuickVerdict::kRejected);
      }
    }
  }
}

TEST(CountQuickVerdictsTest, CountsWhatEachLineCheckGives) {
  // Lines at every offset of the 16-byte blocks, ended in each way, barcodes of every
  // length around the 19 digits that need no reading.
  std::vector<std::string> lines(std::begin(kLines), std::end(kLines));
  lines.push_back("");
  for (std::size_t digits = 1; digits <= 21; ++digits) {
    lines.push_back(std::string(digits, '9') + ";Tea");
  }
  const char* const ends[] = {"\r\n", "\n", "\r"};
  for (const bool version3 : {true, false}) {
    for (std::size_t shift = 0; shift < 16; ++shift) {
      std::string text;
      std::vector<std::string_view> want_unknown;
      std::int64_t want = 0;
      std::vector<std::pair<std::size_t, std::size_t>> spans;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = std::string(shift + i % 3, 'x') + "1;" + lines[i];
        spans.emplace_back(text.size(), line.size());
        text += line + ends[i % 3];
        spans.emplace_back(text.size(), lines[i].size());
        text += lines[i] + ends[(i + 1) % 3];
      }
      // The last line ends with the text.
      while (text.back() == '\r' || text.back() == '\n') text.pop_back();
      for (const auto& [start, size] : spans) {
        const std::string_view line = std::string_view(text).substr(start, size);
        const QuickVerdict verdict = QuickCheckLine(line, ScanLineForRules(line), version3);
        want += verdict == QuickVerdict::kAccepted ? 1 : 0;
        if (verdict == QuickVerdict::kUnknown) want_unknown.push_back(line);
      }
      SCOPED_TRACE(testing::Message() << "shift " << shift << (version3 ? " v3" : " v1"));
      std::vector<std::string_view> unknown;
      std::vector<std::string_view> over_lines;
      EXPECT_EQ(CountQuickVerdicts(text, version3, RecordFraming(';', FramingLimits()), unknown,
                                   over_lines),
                want);
      EXPECT_EQ(unknown, want_unknown);
      EXPECT_TRUE(over_lines.empty());
    }
  }
}

TEST(CountQuickVerdictsTest, PutsRecordsOverLinesApart) {
  struct Case {
    std::string text;
    std::vector<std::string_view> unknown;
    std::vector<std::string_view> over_lines;
    std::int64_t accepted;
  };
  const Case cases[] = {
      {"12;\"Tea\r\nmore\";5\r\n13;Tea\r\n14;\"x\"\n", {"14;\"x\""}, {"12;\"Tea\r\nmore\";5"}, 1},
      // A '"' that opens no field leaves its line alone; the last record ends the text.
      {"15;6\" Pipe\r\n16;\"a\nb\"", {"15;6\" Pipe"}, {"16;\"a\nb\""}, 0},
      {"17;\"a\r\n18;\"b\rc\"\r\n19;d", {"17;\"a"}, {"18;\"b\rc\""}, 1},
  };
  for (const Case& c : cases) {
    for (const bool version3 : {true, false}) {
      SCOPED_TRACE(testing::PrintToString(c.text) + (version3 ? " v3" : " v1"));
      std::vector<std::string_view> unknown;
      std::vector<std::string_view> over_lines;
      EXPECT_EQ(CountQuickVerdicts(c.text, version3, RecordFraming(';', FramingLimits()), unknown,
                                   over_lines),
                c.accepted);
      EXPECT_EQ(unknown, c.unknown);
      EXPECT_EQ(over_lines, c.over_lines);
    }
  }
}

}  // namespace
}  // namespace corvane
