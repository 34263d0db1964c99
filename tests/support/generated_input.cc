// The seeded record generator.
#include "tests/support/generated_input.h"

#include <array>
#include <random>

namespace corvane::test_support {

std::string GenerateDatabaseText(std::int64_t size, std::uint32_t seed, int reject_every) {
  static constexpr std::array<const char*, 12> kWords = {
      "Red",     "Box",  "1/2",  "Tea",  "_N01", "Milk 3/4",
      "Caf\xE9", "\xBD", "Soup", "Pipe", "[XL]", "-",
  };
  // The standard fixes this engine's sequence, and plain remainders replace the library's
  // distributions, whose results may differ between implementations.
  std::mt19937_64 random(seed);
  std::string text;
  // The last line may start just below size and run past it; the spare bytes hold that overshoot.
  text.reserve(static_cast<std::size_t>(size) + 256);
  for (std::int64_t line = 1; static_cast<std::int64_t>(text.size()) < size; ++line) {
    if (reject_every > 0 && line % reject_every == 0) {
      text += 'x';
      text += std::to_string(line);
    } else {
      text += std::to_string(random() % 1000000000000ULL);
    }
    text += ";Item " + std::to_string(line);
    const unsigned words = 1 + random() % 6;
    for (unsigned i = 0; i < words; ++i) {
      text += ' ';
      text += kWords[random() % kWords.size()];
    }
    if (random() % 3 == 0) text += ";Shelf " + std::to_string(random() % 100);
    text += "\r\n";
  }
  return text;
}

}  // namespace corvane::test_support
