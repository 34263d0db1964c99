// Recognition of UTF-8 input lines and their conversion to Windows-1252 in place.
#include "program/records/utf8_line.h"

#include <cstddef>
#include <cstdint>

#include "program/records/byte_scan.h"

namespace corvane {
namespace {

// Windows-1252 bytes 0x80 to 0x9F that stand for a character; 0x81, 0x8D, 0x8F,
// 0x90 and 0x9D stand for none.
struct HighMapping {
  char32_t code_point;
  unsigned char byte;
};
constexpr HighMapping kHighMappings[] = {
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
};

// The Windows-1252 byte of a code point, or -1 when it has none. The C1 controls
// U+0080 to U+009F have none: those bytes mean other characters in Windows-1252.
int Windows1252Byte(char32_t code_point) {
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
    return static_cast<int>(code_point);
  }
  for (const HighMapping& m : kHighMappings) {
    if (m.code_point == code_point) return m.byte;
  }
  return -1;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed sequence at p (before end), or 0 when it is not one. Only
// the shortest form of a code point is accepted, and no surrogate.
std::size_t SequenceLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = p[0];
  const std::size_t left = static_cast<std::size_t>(end - p);
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;  // a continuation byte, or an overlong two-byte lead
  if (lead < 0xE0) return left >= 2 && IsContinuation(p[1]) ? 2 : 0;
  if (lead < 0xF0) {
    if (left < 3 || !IsContinuation(p[1]) || !IsContinuation(p[2])) return 0;
    if (lead == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (lead == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead < 0xF5) {
    if (left < 4 || !IsContinuation(p[1]) || !IsContinuation(p[2]) || !IsContinuation(p[3])) {
      return 0;
    }
    if (lead == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (lead == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

char32_t DecodeSequence(const unsigned char* p, std::size_t length) {
  std::uint32_t value = p[0];
  switch (length) {
    case 2:
      value = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
      break;
    case 3:
      value = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      break;
    case 4:
      value =
          ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      break;
    default:
      break;
  }
  return static_cast<char32_t>(value);
}

}  // namespace

bool IsMultiByteUtf8(std::string_view line) {
  const auto* begin = reinterpret_cast<const unsigned char*>(line.data());
  const unsigned char* end = begin + line.size();
  const std::size_t first = FindHighByte(line);
  if (first == line.size()) return false;
  for (const unsigned char* p = begin + first; p < end;) {
    const std::size_t length = SequenceLength(p, end);
    if (length == 0) return false;
    p += length;
  }
  return true;
}

bool ConvertUtf8LineToWindows1252(std::string& line) {
  if (!IsMultiByteUtf8(line)) return false;
  auto* begin = reinterpret_cast<unsigned char*>(line.data());
  const unsigned char* end = begin + line.size();
  // Every sequence becomes at most one byte, so writing never overtakes reading.
  unsigned char* out = begin + FindHighByte(line);
  for (const unsigned char* p = out; p < end;) {
    const std::size_t length = SequenceLength(p, end);
    const char32_t code_point = DecodeSequence(p, length);
    p += length;
    if (code_point == 0xFEFF) continue;  // byte-order mark
    const int byte = Windows1252Byte(code_point);
    if (byte >= 0) *out++ = static_cast<unsigned char>(byte);
  }
  line.resize(static_cast<std::size_t>(out - begin));
  return true;
}

std::string Windows1252Text(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  std::string result;
  result.reserve(text.size());
  while (p < end) {
    const std::size_t length = SequenceLength(p, end);
    if (length == 0) {
      result += '?';
      ++p;
      while (p < end && IsContinuation(*p)) ++p;
      continue;
    }
    const int byte = Windows1252Byte(DecodeSequence(p, length));
    result += byte >= 0 ? static_cast<char>(byte) : '?';
    p += length;
  }
  return result;
}

}  // namespace corvane
