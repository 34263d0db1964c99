// The one conversion between the program's UTF-8 and the UTF-16 of Windows.
#include "program/platform/utf16_text.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

TEST(Utf16TextTest, ConvertsBothWays) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } kCases[] = {
      {"", u""},
      {"C:\\Data\\db.txt", u"C:\\Data\\db.txt"},
      {"Z:\\\xC5\x81\xC3\xB3\x64\xC5\xBA", u"Z:\\\u0141\u00F3d\u017A"},
      {"\xD0\xA1\xD0\xBA\xD0\xBB\xD0\xB0\xD0\xB4", u"\u0421\u043A\u043B\u0430\u0434"},
      {"\xE5\xBA\x97 2", u"\u5E97 2"},
      {"\xF0\x9F\x93\xA6", u"\U0001F4E6"},  // a surrogate pair
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uFFFF\U0010FFFF"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8) << c.utf8;
  }
}

// Windows lets a file name hold a surrogate without its partner: such a name must come
// back from UTF-8 as it was, or the file chosen could not be opened.
TEST(Utf16TextTest, LoneSurrogatesComeBackUnchanged) {
  const std::u16string kNames[] = {
      {u'a', char16_t{0xD800}, u'b'},
      {char16_t{0xDC00}},
      {char16_t{0xDBFF}},
      {char16_t{0xDC00}, char16_t{0xD800}},  // low before high: two lone ones
  };
  for (const std::u16string& name : kNames) {
    EXPECT_EQ(Utf16FromUtf8(Utf8FromUtf16(name)), name);
  }
  EXPECT_EQ(Utf8FromUtf16(std::u16string{char16_t{0xD800}}), "\xED\xA0\x80");
}

TEST(Utf16TextTest, BytesOfNoSequenceBecomeReplacementCharacters) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } kCases[] = {
      {"a\x80z", u"a\uFFFDz"},                            // continuation without a lead
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xFF", u"\uFFFD"},
      {"x\xE5\xBA", u"x\uFFFD\uFFFD"},  // cut short at the end
  };
  for (const auto& c : kCases) EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16);
}

}  // namespace
}  // namespace corvane
