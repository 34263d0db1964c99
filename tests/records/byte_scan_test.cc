// Tests of the block scans against their plain definitions, with the byte looked for at
// every position of lines of every length around the block sizes.
#include "program/records/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace corvane {
namespace {

TEST(ByteScanTest, FindsTheFirstControlHighOrGivenByteAtEveryPosition) {
  for (std::size_t size = 0; size <= 70; ++size) {
    const std::string plain(size, 'x');
    EXPECT_EQ(FindControlByte(plain), size);
    EXPECT_EQ(FindHighByte(plain), size);
    EXPECT_EQ(FindByte(plain, '"'), size);
    EXPECT_FALSE(FindHighBytesAnd(plain, '"').high);
    EXPECT_FALSE(FindHighBytesAnd(plain, '"').c);
    for (std::size_t p = 0; p < size; ++p) {
      std::string line = plain;
      line[p] = '\x1F';
      if (p + 1 < size) line[size - 1] = '\x01';
      EXPECT_EQ(FindControlByte(line), p) << size << " " << p;
      line = plain;
      line[p] = '\x80';
      if (p + 1 < size) line[size - 1] = '\xFF';
      EXPECT_EQ(FindHighByte(line), p) << size << " " << p;
      line = plain;
      line[p] = '"';
      if (p + 1 < size) line[size - 1] = '"';
      EXPECT_EQ(FindByte(line, '"'), p) << size << " " << p;
      EXPECT_FALSE(FindHighBytesAnd(line, '"').high) << size << " " << p;
      EXPECT_TRUE(FindHighBytesAnd(line, '"').c) << size << " " << p;
      line[p] = '\x80';
      EXPECT_TRUE(FindHighBytesAnd(line, '"').high) << size << " " << p;
      EXPECT_EQ(FindHighBytesAnd(line, '"').c, p + 1 < size) << size << " " << p;
    }
  }
  // The edges of the two ranges.
  EXPECT_EQ(FindControlByte(std::string(20, ' ') + "\x7F\x80\xFF"), 23u);
  EXPECT_EQ(FindHighByte(std::string(20, '\x7F') + "\x1F"), 21u);
}

// The first pair c c starting at from or later, by its definition.
std::size_t NaivePair(const std::string& line, std::size_t from, char c) {
  for (std::size_t k = from; k + 1 < line.size(); ++k) {
    if (line[k] == c && line[k + 1] == c) return k;
  }
  return line.size();
}

TEST(ByteScanTest, FindsTheFirstPairAtOrAfterAPosition) {
  for (std::size_t size = 0; size <= 70; ++size) {
    // Single semicolons everywhere else, so that most positions hold no pair.
    std::string plain;
    for (std::size_t k = 0; k < size; ++k) plain += k % 2 == 0 ? ';' : 'a';
    EXPECT_EQ(FindPair(plain, 0, ';'), size);
    for (std::size_t p = 0; p + 1 < size; ++p) {
      std::string line = plain;
      line[p] = ';';
      line[p + 1] = ';';
      for (std::size_t from : {std::size_t{0}, p, p + 1, p + 2}) {
        EXPECT_EQ(FindPair(line, from, ';'), NaivePair(line, from, ';'))
            << size << " " << p << " " << from;
      }
    }
  }
  EXPECT_EQ(FindPair("a  b", 5, ' '), 4u);
}

TEST(ByteScanTest, FindsTheFirstOfTwoKindsOfPair) {
  for (std::size_t size = 0; size <= 70; ++size) {
    // Single semicolons and spaces everywhere else.
    std::string plain;
    for (std::size_t k = 0; k < size; ++k) plain += ";a "[k % 3];
    EXPECT_EQ(FindPair(plain, 0, ';', ' '), size);
    for (std::size_t p = 0; p + 1 < size; ++p) {
      for (const char c : {';', ' '}) {
        std::string line = plain;
        line[p] = c;
        line[p + 1] = c;
        for (std::size_t from : {std::size_t{0}, p, p + 1, p + 2}) {
          EXPECT_EQ(FindPair(line, from, ';', ' '),
                    std::min(NaivePair(line, from, ';'), NaivePair(line, from, ' ')))
              << size << " " << p << " " << from << " " << c;
        }
      }
    }
  }
}

}  // namespace
}  // namespace corvane
