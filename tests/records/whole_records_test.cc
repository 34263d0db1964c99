// Where a block of input may be cut: WholeRecordsEnd against the walk over the text's
// records one by one, at every length of many texts.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "program/records/record_framing.h"

namespace corvane {
namespace {

// The end of the records at the start of text that text tells, found record by record.
std::size_t WalkedRecordsEnd(const RecordFraming& framing, std::string_view text) {
  framing.Forget();
  std::size_t at = 0;
  while (at < text.size()) {
    const std::optional<RecordSpan> span = framing.RecordAt(text, at, true);
    if (!span) break;
    at = span->next;
  }
  return at;
}

void ExpectEveryLengthAgrees(const RecordFraming& framing, const std::string& text) {
  for (std::size_t size = 0; size <= text.size(); ++size) {
    const std::string_view part = std::string_view(text).substr(0, size);
    ASSERT_EQ(framing.WholeRecordsEnd(part), WalkedRecordsEnd(framing, part))
        << testing::PrintToString(std::string(part));
  }
}

FramingLimits SmallLimits() {
  FramingLimits limits;
  limits.max_line = 24;
  limits.max_record_lines = 3;
  return limits;
}

TEST(WholeRecordsEndTest, AgreesWithTheWalkOverRecords) {
  // Lines that start like a record, go on inside a quoted field, close one, hold a
  // '"' that opens none, or are long; cut at every length.
  const std::string many_lines_without_records = [] {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "no record here\r\n";
    return text;
  }();
  const std::string texts[] = {
      "1;a\r\n2;\"b\r\nc\";d\r\n3;e\r\n",
      "1;\"open\r\n2;next\r\nmore\r\n",
      "1;\"a\r\nb\r\nc\r\nd\"\r\n5;x\n",
      "\"1\";\"x\r\n\r\ny\"\r\n2;z\r",
      "1;6\" pipe\r\n2;\"q\"\"q\r\nend\"\r\n3;w",
      "1;\"" + std::string(30, 'l') + "\r\nz\"\r\n2;y\r\n",
      "1;\"a\r\n" + many_lines_without_records + "b\";c\r\n2;d\r\n",
      many_lines_without_records + "1;\"x\r\n" + many_lines_without_records,
      "1;\"a\r\n" + std::string(5000, 'x') + "\r\n\"\r\n2;b\r\n",
      "1;a\r\n 2 ;\"b\n\"3\";c\r\nd\"\r\n4;e\r\n",
  };
  for (const FramingLimits& limits : {FramingLimits(), SmallLimits()}) {
    const RecordFraming framing(';', limits);
    for (const std::string& text : texts) ExpectEveryLengthAgrees(framing, text);
  }
}

TEST(WholeRecordsEndTest, AgreesWithTheWalkOnMixedLines) {
  const char* const pieces[] = {"1;a",     "12;\"open", "more\";x", "close\"",    "x\"y",
                                "\"2\";b", "text",      "",         " 3 ;\"c",    "4;\"q\"\"q",
                                "\"",      "5;\"z\"",   "6;\"a\"b", "tail;\"open"};
  const char* const ends[] = {"\r\n", "\r", "\n"};
  std::mt19937 random(20240611);
  for (const FramingLimits& limits : {FramingLimits(), SmallLimits()}) {
    const RecordFraming framing(';', limits);
    for (int round = 0; round < 300; ++round) {
      std::string text;
      const int lines = 1 + static_cast<int>(random() % 24);
      for (int i = 0; i < lines; ++i) {
        text += pieces[random() % std::size(pieces)];
        text += ends[random() % std::size(ends)];
      }
      ExpectEveryLengthAgrees(framing, text);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace corvane
