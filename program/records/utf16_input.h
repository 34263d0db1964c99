// Input files saved as UTF-16 (a spreadsheet's "Unicode text"): recognised by their
// byte-order mark and turned into UTF-8 ahead of the line reading, so that every line
// then goes the way of a UTF-8 line.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

enum class InputEncoding { kBytes, kUtf16LittleEndian, kUtf16BigEndian };

// The UTF-8 byte-order mark, which some editors and spreadsheets write first; the line
// reader drops it at the input's start.
inline constexpr std::string_view kUtf8ByteOrderMark("\xEF\xBB\xBF", 3);

// The encoding of an input that starts with start (its first two bytes, or the whole
// input when it is shorter): UTF-16 after the byte-order mark FF FE (little-endian) or
// FE FF (big-endian), bytes as they are otherwise.
InputEncoding DetectInputEncoding(std::string_view start);

// UTF-16 to UTF-8, block by block: a byte or a high surrogate at the end of one block
// waits for the next. A surrogate without its partner is dropped; U+0000 becomes a NUL
// byte like any other character.
class Utf16Decoder {
 public:
  explicit Utf16Decoder(bool big_endian) : big_endian_(big_endian) {}

  // Appends the UTF-8 form of the input's next bytes (the byte-order mark excluded)
  // to out.
  void Decode(std::string_view bytes, std::string& out);
  // The end of the input: a lone last byte or a high surrogate still waiting is
  // dropped.
  void Finish() {
    has_byte_ = false;
    high_surrogate_ = 0;
  }

 private:
  void DecodeUnit(char16_t unit, std::string& out);

  bool big_endian_;
  bool has_byte_ = false;
  unsigned char byte_ = 0;
  char16_t high_surrogate_ = 0;
};

}  // namespace corvane
