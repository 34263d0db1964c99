// Tests of the version 3 byte layout: key entries, exact barcode values, the 8-byte
// cell padding of text records and the header.
#include "program/layout/database_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "program/records/normalise_text.h"

namespace corvane {
namespace {

std::string KeyBytes(std::uint64_t key) {
  std::string bytes(8, '\0');
  EncodeKeyEntry(key, bytes.data());
  return bytes;
}

TEST(KeyEntryTest, BarcodesGiveTheirLittleEndianBytes) {
  const struct {
    const char* barcode;
    std::string bytes;
  } kCases[] = {
      {"0", std::string(8, '\0')},
      {"12", std::string("\x0C\0\0\0\0\0\0\0", 8)},
      {"4294967295", std::string("\xFF\xFF\xFF\xFF\0\0\0\0", 8)},
      {"4294967296", std::string("\0\0\0\0\x01\0\0\0", 8)},
      {"4294967297", std::string("\x01\0\0\0\x01\0\0\0", 8)},
      // Above 2^53: a double would lose the last digits.
      {"9007199254740993", std::string("\x01\0\0\0\0\0\x20\0", 8)},
      {"9223372036854775808", std::string("\0\0\0\0\0\0\0\x80", 8)},
      {"18446744073709551615", std::string(8, '\xFF')},
      {"  0012  ", std::string("\x0C\0\0\0\0\0\0\0", 8)},
      {"   ", std::string(8, '\0')},
      {"", std::string(8, '\0')},
      {"000000000000000000000018446744073709551615", std::string(8, '\xFF')},
      {"00000000000000000000000", std::string(8, '\0')},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.barcode);
    const std::optional<std::uint64_t> key = ParseBarcodeKey(c.barcode);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(KeyBytes(*key), c.bytes);
  }
}

TEST(KeyEntryTest, RejectsWhatIsNoNumberBelow2To64) {
  for (const char* barcode :
       {"18446744073709551616", "99999999999999999999", "100000000000000000000",
        "00018446744073709551616", "1844674407370955161a", "1234567a90123", "123456789012a",
        "12345678 0123", "12a", "1 2", "-1", "+1", "\t12"}) {
    SCOPED_TRACE(barcode);
    EXPECT_FALSE(ParseBarcodeKey(barcode).has_value());
  }
}

TEST(KeyEntryTest, EveryLengthOfDigitsGivesItsValue) {
  // Read eight digits at a time, then the rest: every split of the digits.
  for (const std::string digits : {"1234567890123456789", "9876543210987654321"}) {
    for (std::size_t length = 1; length <= digits.size(); ++length) {
      const std::string barcode = digits.substr(0, length);
      SCOPED_TRACE(barcode);
      EXPECT_EQ(ParseBarcodeKey(barcode), std::stoull(barcode));
      EXPECT_EQ(ParseBarcodeKey(" 00" + barcode + " "), std::stoull(barcode));
    }
  }
}

TEST(AlignFieldsTest, PadsEveryFieldToWholeCells) {
  const struct {
    const char* name;
    std::string text;
    std::string aligned;
  } kCases[] = {
      {"description only", "      ;Tea\r", "       ;Tea    \r"},
      {"two fields", "      ;Milk;Dairy\r", "       ;Milk   ;Dairy  \r"},
      {"empty description", "      ;\r", "       ;       \r"},
      {"line ending in a semicolon", "      ;Tea;\r", "       ;Tea    ;       \r"},
      {"seven bytes before a semicolon", "      ;1234567;x\r", "       ;1234567;x      \r"},
      {"eight bytes in the last field", "      ;12345678\r", "       ;12345678       \r"},
      {"fifteen bytes in the last field", "      ;123456789012345\r", "       ;123456789012345\r"},
      {"control bytes kept", "      ;\x01\x02;\x1F\r", "       ;\x01\x02     ;\x1F      \r"},
  };
  std::string aligned = "left over from before";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    AlignFields(c.text, aligned);
    EXPECT_EQ(aligned, c.aligned);
    EXPECT_EQ(aligned.size() % 8, 0u);
  }
}

// The padding rule field by field, the plainest way: the reference for the word-wise
// padding, which must agree with it on every text, broken ones included.
std::string AlignOneFieldAtATime(std::string_view text) {
  std::string out;
  std::size_t begin = 0;
  bool separators_left = true;
  while (begin < text.size()) {
    std::size_t end = separators_left ? text.find(';', begin) : std::string_view::npos;
    if (end == std::string_view::npos) {
      separators_left = false;
      end = text.find('\r', begin);
    }
    if (end == std::string_view::npos) {
      out.append(text.substr(begin));
      break;
    }
    out.append(text.substr(begin, end - begin));
    while (out.size() % 8 != 7) out.push_back(' ');
    out.push_back(text[end]);
    begin = end + 1;
  }
  return out;
}

TEST(AlignFieldsTest, AgreesWithTheFieldByFieldRuleOnEveryKindOfText) {
  // Terminators at every offset of a word, CR inside the text, no final CR, NUL bytes
  // (which the word-wise search must not take for terminators) and high bytes.
  const char kAlphabet[] = {';', '\r', 'a', ' ', '\0', '\xFF', '\x01', '\x3A', '\x3C', '\x0C'};
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  std::string aligned;
  for (int round = 0; round < 20000; ++round) {
    std::string text(next() % 40, 'x');
    for (char& c : text) c = next() % 3 == 0 ? kAlphabet[next() % sizeof kAlphabet] : 'b';
    if (round % 4 != 0) text.push_back('\r');
    SCOPED_TRACE(testing::PrintToString(text));
    const std::string expected = AlignOneFieldAtATime(text);
    AlignFields(text, aligned);
    ASSERT_EQ(aligned, expected);
    std::string into(AlignedSizeBound(text.size()), '?');
    ASSERT_EQ(into.substr(0, AlignFieldsInto(text, into.data())), expected);
    // The size of a text record of it, measured without making it.
    const std::string rest = ";" + text;
    std::string record(TextRecordSizeBound(rest.size()), '?');
    ASSERT_EQ(TextRecordSize(rest), TextRecordInto(rest, record.data()));
  }
}

TEST(HeaderTest, OffsetsCountThePadWord) {
  const struct {
    std::int64_t records;
    std::int32_t key_table, pointer_table, text_section;
  } kCases[] = {{0, 32, 32, 32}, {1, 32, 40, 48}, {2, 32, 48, 56}, {3, 32, 56, 72}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.records);
    const auto header = EncodeHeader(c.records);
    EXPECT_EQ(std::string(header.data(), 16), "v2              ");
    EXPECT_EQ(DecodeInt32(header.data() + 16), c.key_table);
    EXPECT_EQ(DecodeInt32(header.data() + 20), c.pointer_table);
    EXPECT_EQ(DecodeInt32(header.data() + 24), c.text_section);
    EXPECT_EQ(DecodeInt32(header.data() + 28), 0);
    EXPECT_EQ(TextSectionOffset(c.records) % 8, 0);
  }
}

// The reader shows control bytes as what they stand for: typed after a space, that
// text must become the same byte again.
TEST(ControlByteTest, MeaningsAreWhatTheRewritingTurnsIntoTheByte) {
  std::string scratch;
  for (const ControlByte& control : kControlBytes) {
    SCOPED_TRACE(std::string(control.meaning));
    std::string line = "1;x " + std::string(control.meaning) + "y";
    NormaliseRecordText(line, scratch);
    EXPECT_EQ(line, "1;x " + std::string(1, static_cast<char>(control.byte)) + "y");
    EXPECT_TRUE(IsRecordTextByte(control.byte));
  }
  for (const unsigned char byte : {0x00, 0x01, 0x05, 0x0A, 0x0D, 0x11, 0x1F, 0x80, 0xFF}) {
    EXPECT_FALSE(IsRecordTextByte(byte)) << int{byte};
    EXPECT_TRUE(ControlByteMeaning(byte).empty());
  }
  for (const unsigned char byte : {0x20, 0x3B, 0x7E, 0x7F}) EXPECT_TRUE(IsRecordTextByte(byte));
}

}  // namespace
}  // namespace corvane
