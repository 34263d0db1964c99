// UTF-8 and UTF-16 into each other, for any 16-bit code unit type.
#include "program/platform/utf16_text.h"

#include <cstddef>
#include <cstdint>

namespace corvane {
namespace {

// Converts both ways through single code points: DecodeAt reads one from UTF-8 for ToUtf16 to
// write as one or two units, while FromUtf16 joins surrogate pairs and writes each code point as
// one to four bytes. The loops are templates so that the char16_t and wchar_t functions at the end
// share them. Malformed UTF-8 does not stop a conversion: it uses up one byte and yields
// kReplacement.
constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of the sequence at text[i], and its length in *length; kReplacement
// with length 1 where no well-formed sequence starts (overlong forms, beyond U+10FFFF).
// Three-byte surrogates are taken.
char32_t DecodeAt(std::string_view text, std::size_t i, std::size_t* length) {
  const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  const std::size_t left = text.size() - i;
  *length = 1;
  if (lead < 0x80) return lead;
  std::size_t needed;
  char32_t value;
  char32_t smallest;
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to the
  // replacement, as does a stray continuation byte.
  if (lead >= 0xC2 && lead < 0xE0) {
    needed = 2;
    value = lead & 0x1Fu;
    smallest = 0x80;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    needed = 3;
    value = lead & 0x0Fu;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    needed = 4;
    value = lead & 0x07u;
    smallest = 0x10000;
  } else {
    return kReplacement;
  }
  // Must come before the loop, which reads up to needed - 1 bytes past i.
  if (left < needed) return kReplacement;
  for (std::size_t k = 1; k < needed; ++k) {
    if (!IsContinuation(byte(i + k))) return kReplacement;
    value = (value << 6) | (byte(i + k) & 0x3Fu);
  }
  // E0 80 80 decodes to 0, below 0x800, and is refused as overlong; F4 90 80 80 gives 0x110000,
  // past the end. The length is still 1 here, so the caller goes on at the very next byte.
  if (value < smallest || value > 0x10FFFF) return kReplacement;
  *length = needed;
  return value;
}

template <typename Unit>
std::basic_string<Unit> ToUtf16(std::string_view text) {
  std::basic_string<Unit> result;
  // Enough for any input: no sequence gives more units than it has bytes.
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length;
    const char32_t code_point = DecodeAt(text, i, &length);
    i += length;
    if (code_point >= 0x10000) {
      // U+1F600 leaves the offset 0xF600: its upper ten bits 0x3D give 0xD83D, its lower ten 0x200
      // give 0xDE00.
      const char32_t offset = code_point - 0x10000;
      result += static_cast<Unit>(0xD800 + (offset >> 10));
      result += static_cast<Unit>(0xDC00 + (offset & 0x3FF));
    } else {
      result += static_cast<Unit>(code_point);
    }
  }
  return result;
}

template <typename Unit>
std::string FromUtf16(std::basic_string_view<Unit> text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code_point = static_cast<std::uint16_t>(text[i]);
    // A high surrogate with no low one after it keeps its value and reaches the three-byte branch:
    // 0xD800 alone becomes ED A0 80, which DecodeAt reads back as 0xD800.
    if (code_point >= 0xD800 && code_point < 0xDC00 && i + 1 < text.size()) {
      const char32_t low = static_cast<std::uint16_t>(text[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (code_point < 0x80) {
      result += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
      result += static_cast<char>(0xC0 | (code_point >> 6));
      result += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
      result += static_cast<char>(0xE0 | (code_point >> 12));
      result += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
      result += static_cast<char>(0xF0 | (code_point >> 18));
      result += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
      result += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (code_point & 0x3F));
    }
  }
  return result;
}

}  // namespace

std::u16string Utf16FromUtf8(std::string_view text) { return ToUtf16<char16_t>(text); }

std::string Utf8FromUtf16(std::u16string_view text) { return FromUtf16(text); }

#if WCHAR_MAX == 0xFFFF
std::wstring WideFromUtf8(std::string_view text) { return ToUtf16<wchar_t>(text); }

std::string Utf8FromWide(std::wstring_view text) { return FromUtf16(text); }
#endif

}  // namespace corvane
