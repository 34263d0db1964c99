// The literal form of the record text normalisation: 77 replace-all passes in table
// order, then the deletion of high bytes. Slow by design; tests and benchmarks compare
// the production form against it.
#include "tests/support/normalise_reference.h"

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace corvane {
namespace {

struct Replacement {
  std::string_view find;
  std::string_view replace;
};

// In table order. Every rule is an exact, case-sensitive byte comparison.
constexpr Replacement kRules[] = {
    {"[", "("},            // 1
    {"]", ")"},            // 2
    {" - ", "-"},          // 3
    {" 1/4", " \xBC"},     // 4
    {"-1/4", "-\xBC"},     // 5
    {" 1/2", " \xBD"},     // 6
    {"-1/2", "-\xBD"},     // 7
    {" 3/4", " \xBE"},     // 8
    {"-3/4", "-\xBE"},     // 9
    {"\x22", ""},          // 10 straight double quote
    {"\xBC", "\x02"},      // 11 one quarter
    {"\xBD", "\x03"},      // 12 one half
    {"\xBE", "\x04"},      // 13 three quarters
    {"\x80", ""},          // 14 euro sign
    {"\x85", " , "},       // 15 ellipsis
    {"\x91", ""},          // 16 opening single quote
    {"\x92", "'"},         // 17 closing single quote
    {"\x93", ""},          // 18 opening double quote
    {"\x94", ""},          // 19 closing double quote
    {"\x96", "-"},         // 20 en dash
    {"\x97", "-"},         // 21 em dash
    {"\x98", ""},          // 22 small tilde
    {"\x99", ""},          // 23 trade mark sign
    {"\x9F", "y"},         // 24 capital Y with diaeresis
    {"\xA0", " "},         // 25 no-break space
    {"\xAE", ""},          // 26 registered sign
    {"\xB0", " degrees"},  // 27 degree sign
    {"\xC0", "a"},         // 28
    {"\xC1", "a"},         // 29
    {"\xC2", "a"},         // 30
    {"\xC3", "a"},         // 31
    {"\xC4", "a"},         // 32
    {"\xC5", "a"},         // 33
    {"\xC8", "e"},         // 34
    {"\xC9", "e"},         // 35
    {"\xCA", "e"},         // 36
    {"\xCB", "e"},         // 37
    {"\xCC", "i"},         // 38
    {"\xCD", "i"},         // 39
    {"\xCE", "i"},         // 40
    {"\xCF", "i"},         // 41
    {"\xD6", "o"},         // 42
    {"\xDC", "u"},         // 43
    {"\xE0", "a"},         // 44
    {"\xE1", "a"},         // 45
    {"\xE2", "a"},         // 46
    {"\xE3", "a"},         // 47
    {"\xE4", "a"},         // 48
    {"\xE8", "e"},         // 49
    {"\xE9", "e"},         // 50
    {"\xEA", "e"},         // 51
    {"\xEB", "e"},         // 52
    {"\xED", "i"},         // 53
    {"\xEE", "i"},         // 54
    {"\xF1", "n"},         // 55
    {"\xF3", "o"},         // 56
    {"\xF4", "o"},         // 57
    {"\xF6", "o"},         // 58
    {"\xF9", "u"},         // 59
    {"\xFA", "u"},         // 60
    {"\xFB", "u"},         // 61
    {"\xFC", "u"},         // 62
    {"\xFF", "y"},         // 63
    {"_N01 ", "\x08"},     // 64
    {"_N01", "\x08"},      // 65
    {"_N02 ", "\x09"},     // 66
    {"_N02", "\x09"},      // 67
    {"_N03 ", "\x0B"},     // 68
    {"_N03", "\x0B"},      // 69
    {"_N32 ", "\x0C"},     // 70
    {"_N32", "\x0C"},      // 71
    {"_N33 ", "\x0E"},     // 72
    {"_N33", "\x0E"},      // 73
    {"_N34 ", "\x0F"},     // 74
    {"_N34", "\x0F"},      // 75
    {"_N35 ", "\x10"},     // 76
    {"_N35", "\x10"},      // 77
};
static_assert(std::size(kRules) == 77);

// Replaces every occurrence of find, left to right without overlaps; the scan goes on
// behind each replacement, so inserted text is not scanned again.
void ReplaceAll(std::string& line, std::string_view find, std::string_view replace) {
  std::size_t position = line.find(find);
  while (position != std::string::npos) {
    line.replace(position, find.size(), replace);
    position = line.find(find, position + replace.size());
  }
}

// Walks the line; where a byte above 127 stands, every occurrence of it is removed
// and the same position is examined again.
void DeleteHighBytes(std::string& line) {
  std::size_t k = 0;
  while (k < line.size()) {
    const char byte = line[k];
    if (static_cast<unsigned char>(byte) > 127) {
      std::erase(line, byte);
    } else {
      ++k;
    }
  }
}

}  // namespace

std::string NormaliseRecordTextReference(std::string line) {
  for (const Replacement& rule : kRules) ReplaceAll(line, rule.find, rule.replace);
  DeleteHighBytes(line);
  return line;
}

}  // namespace corvane
