// The words of a record's bytes that the reader and the dump line both take: the cell,
// the CR, and the little-endian word of eight bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "program/layout/database_format.h"

namespace corvane::record_words {

// The cell size for sizes and positions within a record.
inline constexpr auto kCell = static_cast<std::size_t>(kCellSize);
inline constexpr char kCr = '\r';

// The bytes of a cell before its last one (little-endian word).
inline constexpr std::uint64_t kCellBody = 0x00FFFFFFFFFFFFFFull;
inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;

inline std::uint64_t LoadWord(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

}  // namespace corvane::record_words
