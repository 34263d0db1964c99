// The dump line of a record: the key in decimal and the fields without their padding,
// or the stored line.
#include "program/inspector/dump_line.h"

#include <bit>
#include <charconv>
#include <cstring>

#include "program/inspector/record_words.h"
#include "program/layout/database_format.h"
#include "program/platform/text_bytes.h"

namespace corvane {

namespace {

using namespace record_words;

void AppendBytes(std::string_view bytes, bool text_mode, std::string& out) {
  if (!text_mode) {
    out.append(bytes);
    return;
  }
  for (const char c : bytes) {
    const std::string_view meaning = ControlByteMeaning(static_cast<unsigned char>(c));
    if (meaning.empty()) {
      out.push_back(c);
    } else {
      out.append(meaning);
    }
  }
}

// The eight decimal digits of value < 10^8, leading zeros included, as the bytes of a
// little-endian word (the first digit lowest): the halves, quarters and eighths of the
// digits are split off in lanes of 32, 16 and 8 bits at once, each division by 100 or
// 10 a multiplication and shift that is exact in the range of its lane.
constexpr std::uint64_t EightDigits(std::uint32_t value) {
  const std::uint64_t halves = (value / 10000) | (std::uint64_t{value % 10000} << 32);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007Full;
  const std::uint64_t quarters = hundreds | ((halves - 100 * hundreds) << 16);
  const std::uint64_t tens = ((quarters * 103) >> 10) & 0x000F000F000F000Full;
  return (tens | ((quarters - 10 * tens) << 8)) + kByteOnes * '0';
}
static_assert(EightDigits(12345678) == 0x3837363534333231ull);
static_assert(EightDigits(99999999) == kByteOnes * '9' && EightDigits(0) == kByteOnes * '0');
static_assert(EightDigits(10203) == 0x3330323031303030ull);

// Writes value in decimal at o and returns the end; writes up to 20 bytes whatever its
// length. REQUIRES: a little-endian machine.
char* PutDecimal(std::uint64_t value, char* o) {
  constexpr std::uint64_t kEight = 100000000;
  // The leading part, without its leading zeros: 8 bytes written, the digits first.
  const auto put_leading = [](std::uint32_t part, char* at) {
    const std::uint64_t digits = EightDigits(part);
    const int zeros = part == 0 ? 7 : std::countr_zero(digits ^ (kByteOnes * '0')) / 8;
    const std::uint64_t shifted = digits >> (8 * zeros);
    std::memcpy(at, &shifted, 8);
    return at + (8 - zeros);
  };
  const auto put_eight = [](std::uint32_t part, char* at) {
    const std::uint64_t digits = EightDigits(part);
    std::memcpy(at, &digits, 8);
    return at + 8;
  };
  if (value < kEight) return put_leading(static_cast<std::uint32_t>(value), o);
  const std::uint64_t high = value / kEight;
  const auto low = static_cast<std::uint32_t>(value % kEight);
  if (high < kEight) return put_eight(low, put_leading(static_cast<std::uint32_t>(high), o));
  o = put_leading(static_cast<std::uint32_t>(high / kEight), o);
  return put_eight(low, put_eight(static_cast<std::uint32_t>(high % kEight), o));
}

}  // namespace

void AppendDumpLine(DatabaseLayout layout, std::uint64_t key, std::string_view text, bool text_mode,
                    std::string& out) {
  if (layout == DatabaseLayout::kVersion1) {
    AppendBytes(text.substr(0, text.size() - 1), text_mode, out);
    out.push_back('\n');
    return;
  }
  // The line is put together in place: at most the digits of the key, the text and the
  // LF (the text loses its first field and gains nothing but ";" for each terminator).
  constexpr std::size_t kDigits = 20;
  const std::size_t at = out.size();
  out.resize(at + kDigits + text.size() + 1);
  char* o = kLittleEndian ? PutDecimal(key, out.data() + at)
                          : std::to_chars(out.data() + at, out.data() + at + kDigits, key).ptr;
  // Fields end at the last byte of a cell; the padding before a terminator lies in
  // the terminator's cell.
  const auto put_field = [&](std::size_t field_start, std::size_t cell) {
    std::size_t content_end = cell + kCell - 1;
    if constexpr (kLittleEndian) {
      // The last byte of the cell's body that is no space, without a branch a byte.
      const std::uint64_t others = (LoadWord(text.data() + cell) ^ (kByteOnes * ' ')) & kCellBody;
      content_end = cell + static_cast<std::size_t>(71 - std::countl_zero(others)) / 8;
    } else {
      while (content_end > cell && text[content_end - 1] == ' ') --content_end;
    }
    // Whole cells, a word each: what follows the content is written over by the next
    // field or left beyond the line. The line stays within the room made for it: each
    // field of k cells takes at most 8k bytes with its ";", and the first cell, 8 bytes
    // of the text, gives nothing.
    *o = ';';
    for (std::size_t from = field_start; from <= cell; from += kCell) {
      std::memcpy(o + 1 + (from - field_start), text.data() + from, kCell);
    }
    o += 1 + (content_end - field_start);
  };
  const std::size_t cells = text.size() / kCell;
  if (cells <= 64) {
    // The cells that end a field, as bits, found without a branch a cell.
    std::uint64_t ends = 0;
    for (std::size_t cell = 1; cell < cells; ++cell) {
      const char last = text[cell * kCell + kCell - 1];
      ends |= static_cast<std::uint64_t>(last == ';' || last == kCr) << cell;
    }
    std::size_t field_start = kCell;
    for (; ends != 0; ends &= ends - 1) {
      const auto cell = static_cast<std::size_t>(std::countr_zero(ends)) * kCell;
      put_field(field_start, cell);
      field_start = cell + kCell;
    }
  } else {
    std::size_t field_start = kCell;
    for (std::size_t cell = kCell; cell + kCell <= text.size(); cell += kCell) {
      const char last = text[cell + kCell - 1];
      if (last != ';' && last != kCr) continue;
      put_field(field_start, cell);
      field_start = cell + kCell;
    }
  }
  *o++ = '\n';
  out.resize(static_cast<std::size_t>(o - out.data()));
  if (text_mode) {
    // Rare enough to take the line again, byte by byte.
    const std::string line = out.substr(at);
    out.resize(at);
    AppendBytes(line, true, out);
  }
}

}  // namespace corvane
