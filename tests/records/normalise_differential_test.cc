// Differential test: the one-pass normalisation against the literal 77-pass form, over
// every short combination of the fragments that make the rules interact, over lines
// with one rewritten text at every position, and over more than a million generated
// lines, plain ones among them.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "program/records/normalise_text.h"
#include "tests/records/printable.h"
#include "tests/support/normalise_reference.h"

namespace corvane {
namespace {

using test_support::Printable;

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

// Fragments that the normalisation leaves as they are, alone or side by side, save
// for a hyphen or slash next to a space: lines of them are mostly left untouched.
const std::vector<std::string> kPlain = {"a", "Z", " ",  "  ", "1",    "3",    "2", "4",
                                         "/", "0", ";",  "N",  "n",    "\x01", "x", "\x7F",
                                         "-", ".", "12", "oz", "Milk", "9;"};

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

// Lines with nothing to rewrite, or one rewritten text, at every position of lines of
// up to 50 bytes: the scan for the first byte that may change crosses its 16-byte
// blocks and the end of the line at each of them.
TEST(NormaliseDifferentialTest, OneRewrittenTextAtEveryPosition) {
  const std::string filler = "4006381333931;Milk 12 oz 1 /2 a/3 x-y 9 ;;Pack 3 1 3/";
  const std::vector<std::string> texts = {
      "",  " - ", " -",   " 1/4", "-1/2", " 3/4", "-3/4", " 1/",  "_N01", "_",    "\"",
      "[", "]",   "\x85", "\xB0", "\xE9", "\x81", "\xA0", "\x96", "  /",  " -/2", "- 1/2"};
  Comparer comparer;
  for (std::size_t length = 0; length <= 50; ++length) {
    const std::string base = filler.substr(0, length);
    for (const std::string& text : texts) {
      for (std::size_t at = 0; at <= length; ++at) {
        comparer.Check(base.substr(0, at) + text + base.substr(at));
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
    if (kind >= 80) {
      // Plain text, often left untouched, sometimes with one fragment of any kind.
      const int pieces = 1 + percent(random) % 40;
      for (int p = 0; p < pieces; ++p) line += kPlain[percent(random) % kPlain.size()];
      if (kind >= 90) line.insert(percent(random) % (line.size() + 1), fragments[pick(random)]);
      comparer.Check(line);
      continue;
    }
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
