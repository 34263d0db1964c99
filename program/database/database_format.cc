// The byte layout of a version 3 BARCODES.DAT: encoders for the header and the table
// entries, the exact barcode conversion and the 8-byte cell padding of text records.
#include "program/database/database_format.h"

#include <cstring>
#include <limits>

namespace corvane {

// Turns numbers and barcode text into the bytes of a version 3 database. Integers are written with
// shifts, lowest byte first, so the result does not depend on the machine's byte order. The header
// is built from the 32-bit encoder and offsets computed from the record count. Nothing is kept
// between calls, and callers provide the room behind each raw output pointer.
void EncodeInt32(std::int32_t value, char* out) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

std::int32_t DecodeInt32(const char* in) {
  std::uint32_t bits = 0;
  // Without the step through unsigned char, a byte such as 0x80 would be sign-extended where char
  // is signed and would spoil the higher bytes.
  for (int i = 0; i < 4; ++i) bits |= std::uint32_t{static_cast<unsigned char>(in[i])} << (8 * i);
  return static_cast<std::int32_t>(bits);
}

void EncodeKeyEntry(std::uint64_t key, char* out) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((key >> (8 * i)) & 0xFF);
}

std::array<char, kHeaderSize> EncodeHeader(std::int64_t record_count) {
  std::array<char, kHeaderSize> header{};
  std::memcpy(header.data(), kHeaderText, 16);
  EncodeInt32(static_cast<std::int32_t>(KeyTableOffset()), header.data() + 16);
  EncodeInt32(static_cast<std::int32_t>(PointerTableOffset(record_count)), header.data() + 20);
  EncodeInt32(static_cast<std::int32_t>(TextSectionOffset(record_count)), header.data() + 24);
  EncodeInt32(0, header.data() + 28);
  return header;
}

// Spaces are dropped only at the ends. Leading zeros do not count, so "007" and "7" give the same
// key; a blank field gives 0.
std::optional<std::uint64_t> ParseBarcodeKey(std::string_view field) {
  std::size_t begin = 0;
  std::size_t end = field.size();
  while (begin < end && field[begin] == ' ') ++begin;
  while (end > begin && field[end - 1] == ' ') --end;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = field[i];
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, since unsigned overflow wraps silently: after
    // 1844674407370955161 a 5 still fits, while a 6 lowers the bound to 1844674407370955160 and is
    // refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

void AlignFields(std::string_view text, std::string& aligned) {
  constexpr auto kCell = static_cast<std::size_t>(kCellSize);
  aligned.clear();
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t field_begin = 0;
  // Once no ";" is left, every remaining field ends at a CR.
  bool separators_left = true;
  while (field_begin < size) {
    const char* terminator = nullptr;
    if (separators_left) {
      terminator =
          static_cast<const char*>(std::memchr(data + field_begin, ';', size - field_begin));
      separators_left = terminator != nullptr;
    }
    if (terminator == nullptr) {
      terminator =
          static_cast<const char*>(std::memchr(data + field_begin, '\r', size - field_begin));
    }
    if (terminator == nullptr) {
      // Unterminated rest (the text broke its precondition): kept as it is.
      aligned.append(data + field_begin, size - field_begin);
      return;
    }
    const auto t = static_cast<std::size_t>(terminator - data);
    const std::size_t field_size = t - field_begin + 1;
    // The terminator counts towards the field and ends its last cell: "abc;" is 4 bytes, so 4
    // spaces go before the ";". The outer modulo makes the pad 0, not 8, for a field that already
    // fills its cells.
    const std::size_t pad = (kCell - field_size % kCell) % kCell;
    aligned.append(data + field_begin, t - field_begin);
    aligned.append(pad, ' ');
    aligned.push_back(*terminator);
    field_begin = t + 1;
  }
}

}  // namespace corvane
