// Byte-order mark recognition and the UTF-16 to UTF-8 decoding of an input.
#include "program/records/utf16_input.h"

#include <cstddef>

namespace corvane {
namespace {

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The size of the code point picks the branch: U+20AC takes three bytes, E2 82 AC. DecodeUnit
// never passes a lone surrogate, so none is encoded here.
void AppendUtf8(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace

InputEncoding DetectInputEncoding(std::string_view start) {
  if (start.size() < 2) return InputEncoding::kBytes;
  // Compared as unsigned: where char is signed, the byte FF would be -1 and never equal 0xFF.
  const auto first = static_cast<unsigned char>(start[0]);
  const auto second = static_cast<unsigned char>(start[1]);
  if (first == 0xFF && second == 0xFE) return InputEncoding::kUtf16LittleEndian;
  if (first == 0xFE && second == 0xFF) return InputEncoding::kUtf16BigEndian;
  return InputEncoding::kBytes;
}

void Utf16Decoder::Decode(std::string_view bytes, std::string& out) {
  // At most three UTF-8 bytes for two input bytes; a pair of four bytes gives four.
  out.reserve(out.size() + bytes.size() / 2 * 3 + 3);
  std::size_t i = 0;
  // The byte kept from the last call is the first half of a unit that bytes[0] completes, so the
  // pairs of this block start at index 1. An empty block leaves it waiting.
  if (has_byte_ && !bytes.empty()) {
    const auto next = static_cast<unsigned char>(bytes[0]);
    DecodeUnit(big_endian_ ? char16_t(byte_ << 8 | next) : char16_t(next << 8 | byte_), out);
    has_byte_ = false;
    i = 1;
  }
  for (; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    DecodeUnit(big_endian_ ? char16_t(a << 8 | b) : char16_t(b << 8 | a), out);
  }
  // With an odd number of bytes left, the last one has no partner yet and is kept for the next
  // call.
  if (i < bytes.size()) {
    byte_ = static_cast<unsigned char>(bytes[i]);
    has_byte_ = true;
  }
}

void Utf16Decoder::DecodeUnit(char16_t unit, std::string& out) {
  if (IsLowSurrogate(unit) && high_surrogate_ != 0) {
    // Each half carries ten bits: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    AppendUtf8(0x10000 + ((char32_t(high_surrogate_) - 0xD800) << 10) + (unit - 0xDC00), out);
    high_surrogate_ = 0;
    return;
  }
  // A high surrogate not followed by a low one is dropped, as is a lone low one.
  high_surrogate_ = 0;
  // Nothing is written until the next unit arrives, possibly in a later block. Zero can mean none
  // waiting because no surrogate is zero.
  if (IsHighSurrogate(unit)) {
    high_surrogate_ = unit;
  } else if (!IsLowSurrogate(unit)) {
    AppendUtf8(unit, out);
  }
}

}  // namespace corvane
