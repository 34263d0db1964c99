// Tests of the byte-order mark recognition and the UTF-16 decoding of an input.
#include "program/records/utf16_input.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/records/printable.h"

namespace corvane {
namespace {

using test_support::Printable;

// The bytes of units in the given byte order.
std::string Bytes(const std::u16string& units, bool big_endian) {
  std::string bytes;
  for (char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? high : low;
    bytes += big_endian ? low : high;
  }
  return bytes;
}

std::string Decode(const std::string& bytes, bool big_endian) {
  Utf16Decoder decoder(big_endian);
  std::string out;
  decoder.Decode(bytes, out);
  decoder.Finish();
  return out;
}

TEST(Utf16InputTest, ByteOrderMarkChoosesTheEncoding) {
  EXPECT_EQ(DetectInputEncoding("\xFF\xFE"), InputEncoding::kUtf16LittleEndian);
  EXPECT_EQ(DetectInputEncoding("\xFE\xFF"), InputEncoding::kUtf16BigEndian);
  for (const char* start : {"", "\xFF", "\xFE", "\xEF\xBB", "12", "\xFE\xFE"}) {
    EXPECT_EQ(DetectInputEncoding(start), InputEncoding::kBytes) << Printable(start);
  }
}

TEST(Utf16InputTest, DecodesToUtf8AndDropsUnpairedSurrogates) {
  const char16_t kHigh = 0xD83D;  // with 0xDE00: U+1F600
  const char16_t kLow = 0xDE00;
  const struct {
    std::u16string units;
    std::string utf8;
  } cases[] = {
      {u"12;Caf\u00E9 \u201CNoir\u201D \u20AC\r\n",
       "12;Caf\xC3\xA9 \xE2\x80\x9CNoir\xE2\x80\x9D \xE2\x82\xAC\r\n"},
      {std::u16string(u"a") + char16_t(0) + u"\t", std::string("a\0\t", 3)},
      {std::u16string(u"x") + kHigh + kLow + u"y", "x\xF0\x9F\x98\x80y"},
      // Unpaired: a high surrogate before another character, a lone low one, two
      // highs (the first unpaired), and a high surrogate at the end of the input.
      {std::u16string(u"a") + kHigh + u"b", "ab"},
      {std::u16string(u"a") + kLow + u"b", "ab"},
      {std::u16string(u"a") + kHigh + kHigh + kLow, "a\xF0\x9F\x98\x80"},
      {std::u16string(u"a") + kHigh, "a"},
  };
  for (const auto& c : cases) {
    for (const bool big_endian : {false, true}) {
      const std::string bytes = Bytes(c.units, big_endian);
      EXPECT_EQ(Printable(Decode(bytes, big_endian)), Printable(c.utf8))
          << Printable(bytes) << (big_endian ? " big-endian" : " little-endian");
      // An odd byte at the end is half a character: dropped.
      EXPECT_EQ(Printable(Decode(bytes + "\x41", big_endian)), Printable(c.utf8));
    }
  }
}

TEST(Utf16InputTest, BlocksMaySplitCharactersAnywhere) {
  const std::u16string units = std::u16string(u"4006381333931;Caf\u00E9\r\n") + char16_t(0xD83D) +
                               char16_t(0xDE00) + u"\u00BD";
  for (const bool big_endian : {false, true}) {
    const std::string bytes = Bytes(units, big_endian);
    const std::string whole = Decode(bytes, big_endian);
    for (std::size_t first = 0; first <= bytes.size(); ++first) {
      for (std::size_t second = first; second <= bytes.size(); ++second) {
        Utf16Decoder decoder(big_endian);
        std::string out;
        decoder.Decode(bytes.substr(0, first), out);
        decoder.Decode(bytes.substr(first, second - first), out);
        decoder.Decode(bytes.substr(second), out);
        decoder.Finish();
        ASSERT_EQ(Printable(out), Printable(whole)) << first << " " << second;
      }
    }
  }
}

}  // namespace
}  // namespace corvane
