// Tests of the recognition of UTF-8 lines and their conversion to Windows-1252.
#include "program/records/utf8_line.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/records/printable.h"

namespace corvane {
namespace {

using test_support::Printable;

struct Case {
  std::string before;
  std::string after;
};

TEST(Utf8LineTest, ConvertsMultiByteLines) {
  const Case kCases[] = {
      {"4006381333931;Caf\xC3\xA9 cr\xC3\xA8me", "4006381333931;Caf\xE9 cr\xE8me"},
      // The byte-order mark is dropped wherever it stands.
      {"\xEF\xBB\xBF"
       "123;Tea",
       "123;Tea"},
      {"123;T\xEF\xBB\xBF"
       "ea",
       "123;Tea"},
      // Characters of the 0x80-0x9F block of Windows-1252.
      {"\xE2\x82\xAC"
       "5 \xE2\x80\x9Cx\xE2\x80\x9D \xE2\x80\xA6 \xE2\x84\xA2",
       "\x80"
       "5 \x93x\x94 \x85 \x99"},
      {"\xC5\xA0\xC5\xBD\xC5\xB8\xC6\x92\xCB\x86", "\x8A\x8E\x9F\x83\x88"},
      {"\xC2\xA0\xC2\xBD\xC3\xBF", "\xA0\xBD\xFF"},
      // No Windows-1252 form: dropped. C1 controls included.
      {"a\xE4\xB8\xAD"
       "b\xF0\x9F\x98\x80"
       "c\xC2\x81"
       "d\xC2\x80"
       "e",
       "abcde"},
  };
  for (const Case& c : kCases) {
    std::string line = c.before;
    EXPECT_TRUE(IsMultiByteUtf8(line)) << Printable(c.before);
    EXPECT_TRUE(ConvertUtf8LineToWindows1252(line)) << Printable(c.before);
    EXPECT_EQ(line, c.after) << Printable(c.before) << " gave " << Printable(line);
  }
}

TEST(Utf8LineTest, LeavesOtherLinesAsWindows1252) {
  const std::string kUnchanged[] = {
      "",
      "4006381333931;Plain ASCII only",
      "123;Caf\xE9",       // Windows-1252 text
      "123;\xC3\xA9\xE9",  // valid, then a lone high byte
      "\xC0\xAF",          // overlong "/"
      "\xC1\xBF",          // overlong
      "\xE0\x80\xAF",      // overlong
      "\xF0\x80\x80\xAF",  // overlong
      "\xED\xA0\x80",      // surrogate
      "\xED\xBF\xBF",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",  // no such lead byte
      "a\xC3",             // cut short at the end
      "\xE2\x82"
      "x",  // cut short inside
      "\x80"
      "abc",  // continuation without a lead
  };
  for (const std::string& before : kUnchanged) {
    std::string line = before;
    EXPECT_FALSE(ConvertUtf8LineToWindows1252(line)) << Printable(before);
    EXPECT_EQ(line, before) << Printable(before);
  }
  // The largest code points that are well-formed are recognised (and dropped).
  std::string edges = "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF\xF0\x90\x80\x80";
  EXPECT_TRUE(ConvertUtf8LineToWindows1252(edges));
  EXPECT_EQ(edges, "");
}

TEST(Utf8LineTest, LongLine) {
  std::string line = "1;" + std::string(100000, 'x') + "\xC3\xA9";
  ASSERT_TRUE(ConvertUtf8LineToWindows1252(line));
  EXPECT_EQ(line, "1;" + std::string(100000, 'x') + "\xE9");
}

// A path as Windows gives it (UTF-8 made of UTF-16) in the log's Windows-1252: what
// Windows-1252 has keeps its byte, anything else is one "?".
TEST(Utf8LineTest, Windows1252TextMarksWhatItLacks) {
  const struct {
    std::string utf8;
    std::string windows1252;
  } kCases[] = {
      {"C:\\Data\\db.txt", "C:\\Data\\db.txt"},
      {"C:\\Caf\xC3\xA9 \xE2\x82\xAC\\db.txt", "C:\\Caf\xE9 \x80\\db.txt"},
      {"Z:\\\xC5\x81\xC3\xB3"
       "d\xC5\xBA\\list.txt",
       "Z:\\?\xF3"
       "d?\\list.txt"},
      {"\xD0\xA1\xD0\xBA\xD0\xBB\xD0\xB0\xD0\xB4", "?????"},
      {"\xE5\xBA\x97 2", "? 2"},
      {"\xF0\x9F\x93\xA6.txt", "?.txt"},  // beyond the 16-bit range
      {"\xED\xA0\x80x", "?x"},            // a lone surrogate from a file name
      {"a\xC3", "a?"},                    // cut short
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Windows1252Text(c.utf8), c.windows1252) << Printable(c.utf8);
  }
}

}  // namespace
}  // namespace corvane
