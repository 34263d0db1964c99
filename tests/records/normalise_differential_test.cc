// Differential test: the one-pass normalisation against the literal 77-pass form, over
// every short combination of the fragments that make the rules interact and over
// more than a million generated lines.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "program/records/normalise_text.h"
#include "tests/records/printable.h"

namespace corvane {
namespace {

using testing::Printable;

// Pieces of text that find texts, their prefixes and the bytes between them are made
// of. The high bytes the table names all appear; so do some it does not name.
std::vector<std::string> Fragments() {
  std::vector<std::string> fragments = {
      " ",    "-",    " - ",  "1/4",  "1/2",  "3/4",  "1",    "3",   "/",    "2",
      "4",    "0",    "5",    "_",    "N",    "_N",   "_N0",  "_N3", "_N01", "_N02",
      "_N03", "_N32", "_N33", "_N34", "_N35", "_N04", "\"",   "[",   "]",    ";",
      "a",    "Z",    "  ",   "n",    "_n01", "\x01", "\x7F", "\x08"};
  const unsigned char kNamed[] = {0x80, 0x85, 0x91, 0x92, 0x93, 0x94, 0x96, 0x97, 0x98, 0x99, 0x9F,
                                  0xA0, 0xAE, 0xB0, 0xBC, 0xBD, 0xBE, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4,
                                  0xC5, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD6, 0xDC,
                                  0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE8, 0xE9, 0xEA, 0xEB, 0xED, 0xEE,
                                  0xF1, 0xF3, 0xF4, 0xF6, 0xF9, 0xFA, 0xFB, 0xFC, 0xFF};
  for (unsigned char b : kNamed) fragments.emplace_back(1, static_cast<char>(b));
  for (unsigned char b : {0x81, 0x8D, 0xB9, 0xE5, 0xE7, 0xDF, 0xA9}) {
    fragments.emplace_back(1, static_cast<char>(b));
  }
  return fragments;
}

// The few fragments whose neighbourhood matters most, for longer exhaustive runs.
const std::vector<std::string> kCore = {" ",  "-",    "1/2",  "_N0",  "_N3",  "1",    "5",
                                        "\"", "\x85", "\xA0", "\xB0", "\x96", "\xE5", "\xBD"};

class Comparer {
 public:
  void Check(const std::string& line) {
    ++checked_;
    production_ = line;
    NormaliseRecordText(production_, scratch_);
    const std::string reference = NormaliseRecordTextReference(line);
    if (production_ != reference && ++failures_ <= 10) {
      ADD_FAILURE() << "input " << Printable(line) << "\nproduction " << Printable(production_)
                    << "\nreference  " << Printable(reference);
    }
  }
  std::size_t checked() const { return checked_; }
  std::size_t failures() const { return failures_; }

 private:
  std::string production_;
  std::string scratch_;
  std::size_t checked_ = 0;
  std::size_t failures_ = 0;
};

TEST(NormaliseDifferentialTest, EveryShortCombinationOfFragments) {
  const std::vector<std::string> fragments = Fragments();
  Comparer comparer;
  comparer.Check("");
  for (const std::string& a : fragments) {
    for (const std::string& b : fragments) {
      for (const std::string& c : fragments) comparer.Check(a + b + c);
    }
  }
  for (const std::string& a : kCore) {
    for (const std::string& b : kCore) {
      for (const std::string& c : kCore) {
        for (const std::string& d : kCore) {
          for (const std::string& e : kCore) comparer.Check(a + b + c + d + e);
        }
      }
    }
  }
  EXPECT_EQ(comparer.failures(), 0u) << "of " << comparer.checked();
}

TEST(NormaliseDifferentialTest, MillionGeneratedLines) {
  const std::vector<std::string> fragments = Fragments();
  std::mt19937_64 random(20240309);
  std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
  std::uniform_int_distribution<int> any_byte(0, 255);
  std::uniform_int_distribution<int> percent(0, 99);

  Comparer comparer;
  std::string line;
  constexpr int kLines = 1'100'000;
  for (int n = 0; n < kLines; ++n) {
    line.clear();
    const int kind = percent(random);
    // Mostly fragments, some lines of random bytes, a few long lines.
    const int pieces = kind == 0 && n % 50 == 0 ? 600 : 1 + percent(random) % 24;
    for (int p = 0; p < pieces; ++p) {
      if (kind < 15 || percent(random) < 8) {
        line += static_cast<char>(any_byte(random));
      } else {
        line += fragments[pick(random)];
      }
    }
    comparer.Check(line);
  }
  EXPECT_EQ(comparer.failures(), 0u) << "of " << comparer.checked();
  EXPECT_GE(comparer.checked(), 1'000'000u);
}

}  // namespace
}  // namespace corvane
