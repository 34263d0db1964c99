// Byte and text helpers that every layer shares: bytes tested eight at a time in a
// 64-bit word, and the trimming of spaces.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane {

// 0x01 in every byte of a word; kByteOnes * c holds c in every byte.
inline constexpr std::uint64_t kByteOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kByteHighBits = 0x8080808080808080ull;

// The top bit of each byte of word whose value is below limit (1 to 128). The lowest
// set bit flags the lowest such byte rightly; a borrow may set bits above it falsely,
// never below. So the result is non-zero exactly when there is such a byte, and
// std::countr_zero of it finds the first on a little-endian machine.
constexpr std::uint64_t BytesBelow(std::uint64_t word, std::uint8_t limit) {
  return (word - kByteOnes * limit) & ~word & kByteHighBits;
}

// The zero bytes of word, as BytesBelow flags them; ZeroBytes(word ^ kByteOnes * c)
// flags the bytes equal to c.
constexpr std::uint64_t ZeroBytes(std::uint64_t word) { return BytesBelow(word, 1); }

// text without the spaces (' ' only, not tabs) at its start and end.
constexpr std::string_view TrimSpaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace corvane
