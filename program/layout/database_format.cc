// The byte layout of a version 3 BARCODES.DAT: encoders for the header and the table
// entries, the exact barcode conversion and the 8-byte cell padding of text records.
#include "program/layout/database_format.h"

#include <bit>
#include <cstring>

#include "program/platform/text_bytes.h"

// CORVANE_NO_SIMD builds the word-by-word form on any machine, as a processor without
// SSE2 runs it.
#if defined(__SSE2__) && !defined(CORVANE_NO_SIMD)
#define CORVANE_ALIGN_SSE2 1
#include <emmintrin.h>
#endif

namespace corvane {
namespace {

constexpr std::string_view kLargestKeyText = "18446744073709551615";  // 2^64 - 1

// Padding of one field: content, spaces, terminator, in whole cells.
char* PutField(const char* content, std::size_t size, char terminator, char* out) {
  constexpr auto kCell = static_cast<std::size_t>(kCellSize);
  const std::size_t pad = (kCell - (size + 1) % kCell) % kCell;
  std::memcpy(out, content, size);
  std::memset(out + size, ' ', pad);
  out[size + pad] = terminator;
  return out + size + pad + 1;
}

// Every text, its precondition broken or not: fields end at ";" while one is left,
// then at CR; an unterminated rest is copied as it is.
std::size_t AlignFieldsByFields(std::string_view text, char* out) {
  char* o = out;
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
      std::memcpy(o, data + field_begin, size - field_begin);
      return static_cast<std::size_t>(o - out) + (size - field_begin);
    }
    const auto t = static_cast<std::size_t>(terminator - data);
    o = PutField(data + field_begin, t - field_begin, *terminator, o);
    field_begin = t + 1;
  }
  return static_cast<std::size_t>(o - out);
}

constexpr std::size_t kNotByWords = static_cast<std::size_t>(-1);

// The usual text, whose only CR is its last byte, eight input bytes at a time on a
// little-endian machine: a word without a terminator is a whole cell of content; a
// word with one gives the cell that ends its field. Returns kNotByWords, having
// written an unspecified part of out, when a CR turns up before the last byte.
// REQUIRES: text ends with a CR.
std::size_t AlignFieldsByWords(std::string_view text, char* out) {
  constexpr std::uint64_t kSemicolons = kByteOnes * ';';
  constexpr std::uint64_t kCarriageReturns = kByteOnes * '\r';
  constexpr std::uint64_t kSpaces = kByteOnes * ' ';
  constexpr std::uint64_t kBelowTerminator = 0x00FFFFFFFFFFFFFFull;
  const char* p = text.data();
  const char* const end = p + text.size();
  char* o = out;
  while (p != end) {
    std::uint64_t word = 0;
    const auto left = static_cast<std::size_t>(end - p);
    if (left >= 8) {
      std::memcpy(&word, p, 8);
    } else if (text.size() >= 8) {
      // The last word of the text, shifted down: zero bytes come in behind, and a zero
      // byte is no terminator.
      std::memcpy(&word, end - 8, 8);
      word >>= 8 * (8 - left);
    } else {
      for (std::size_t i = 0; i < left; ++i) {
        word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
      }
    }
    const std::uint64_t hits = ZeroBytes(word ^ kSemicolons) | ZeroBytes(word ^ kCarriageReturns);
    if (hits == 0) {
      std::memcpy(o, &word, 8);
      p += 8;
      o += 8;
      continue;
    }
    const int k = std::countr_zero(hits) / 8;
    const auto terminator = static_cast<unsigned char>(p[k]);
    const std::uint64_t content = (std::uint64_t{1} << (8 * k)) - 1;
    const std::uint64_t cell = (word & content) | (kSpaces & ~content & kBelowTerminator) |
                               (std::uint64_t{terminator} << 56);
    std::memcpy(o, &cell, 8);
    o += 8;
    p += k + 1;
    if (terminator == '\r' && p != end) return kNotByWords;
  }
  return static_cast<std::size_t>(o - out);
}

// Whether all eight bytes of chunk are ASCII digits: their high nibbles are all 3, and
// adding 6 carries none of their low nibbles into the high one.
constexpr bool EightDigits(std::uint64_t chunk) {
  constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ull;
  return ((chunk & kHighNibbles) | (((chunk + kByteOnes * 6) & kHighNibbles) >> 4)) ==
         kByteOnes * 0x33;
}

// The value of eight ASCII digits loaded little-endian (the first digit in the lowest
// byte): pairs, then groups of four, then all eight, each step one multiply.
constexpr std::uint64_t EightDigitsValue(std::uint64_t chunk) {
  chunk -= kByteOnes * '0';
  chunk = (chunk * 10 + (chunk >> 8)) & 0x00FF00FF00FF00FFull;
  chunk = (chunk * 100 + (chunk >> 16)) & 0x0000FFFF0000FFFFull;
  return (chunk * 10000 + (chunk >> 32)) & 0xFFFFFFFFull;
}

constexpr std::uint64_t kPowersOfTen[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

static_assert(EightDigitsValue(0x3837363534333231ull) == 12345678);
static_assert(EightDigits(0x3837363534333231ull) && !EightDigits(0x3837363534333A31ull) &&
              !EightDigits(0x38373636342F3231ull));

}  // namespace

void EncodeInt32(std::int32_t value, char* out) {
  const auto bits = static_cast<std::uint32_t>(value);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &bits, sizeof bits);
  } else {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  }
}

std::int32_t DecodeInt32(const char* in) {
  std::uint32_t bits = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bits, in, sizeof bits);
  } else {
    for (int i = 0; i < 4; ++i) {
      bits |= std::uint32_t{static_cast<unsigned char>(in[i])} << (8 * i);
    }
  }
  return static_cast<std::int32_t>(bits);
}

void EncodeKeyEntry(std::uint64_t key, char* out) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &key, sizeof key);
  } else {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((key >> (8 * i)) & 0xFF);
  }
}

std::array<char, kHeaderSize> EncodeHeader(std::int64_t record_count) {
  std::array<char, kHeaderSize> header{};
  std::memcpy(header.data(), kHeaderText, kHeaderTextSize);
  EncodeInt32(static_cast<std::int32_t>(KeyTableOffset()), header.data() + kHeaderKeyTableField);
  EncodeInt32(static_cast<std::int32_t>(PointerTableOffset(record_count)),
              header.data() + kHeaderPointerTableField);
  EncodeInt32(static_cast<std::int32_t>(TextSectionOffset(record_count)),
              header.data() + kHeaderTextSectionField);
  EncodeInt32(0, header.data() + kHeaderZeroField);
  return header;
}

std::optional<std::uint64_t> ParseBarcodeKey(std::string_view field) {
  std::uint64_t key = 0;
  if (!ParseBarcodeKey(field, &key)) return std::nullopt;
  return key;
}

namespace {

// ParseBarcodeKey of any field, spaces, leading zeros and all. Kept out of line, so
// that the usual barcode's way needs no registers saved.
[[gnu::noinline]] bool ParseAnyBarcodeKey(std::string_view field, std::uint64_t* key) {
  const char* first = field.data();
  const char* end = first + field.size();
  while (first != end && *first == ' ') ++first;
  while (end != first && end[-1] == ' ') --end;
  // Leading zeros add nothing; up to 19 digits always fit, and 20 digits fit when they
  // do not exceed the largest key as text.
  while (first != end && *first == '0') ++first;
  const auto digits = static_cast<std::size_t>(end - first);
  if (digits > kLargestKeyText.size()) return false;
  std::uint64_t value = 0;
  const char* p = first;
  if (std::endian::native == std::endian::little && digits >= 8) {
    std::uint64_t chunk;
    for (; end - p >= 8; p += 8) {
      std::memcpy(&chunk, p, 8);
      if (!EightDigits(chunk)) return false;
      value = value * 100000000 + EightDigitsValue(chunk);
    }
    if (p != end) {
      // The last eight digits again, with those already read turned into zeros.
      const auto left = static_cast<int>(end - p);
      std::memcpy(&chunk, end - 8, 8);
      const std::uint64_t unread = ~std::uint64_t{0} << (8 * (8 - left));
      chunk = (chunk & unread) | (kByteOnes * '0' & ~unread);
      if (!EightDigits(chunk)) return false;
      value = value * kPowersOfTen[left] + EightDigitsValue(chunk);
      p = end;
    }
  }
  for (; p != end; ++p) {
    const auto digit = static_cast<unsigned char>(*p - '0');
    if (digit > 9) return false;
    value = value * 10 + digit;
  }
  // value wrapped around only if the digits exceed the largest key.
  if (digits == kLargestKeyText.size() && std::string_view(first, digits) > kLargestKeyText) {
    return false;
  }
  *key = value;
  return true;
}

}  // namespace

bool ParseBarcodeKey(std::string_view field, std::uint64_t* key) {
  // The usual barcode, 8 to 16 digits and nothing else, in two words that may overlap:
  // the first eight digits, and the last eight with those already read made zeros.
  if (std::endian::native == std::endian::little && field.size() >= 8 && field.size() <= 16) {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, field.data(), 8);
    std::memcpy(&low, field.data() + field.size() - 8, 8);
    if (EightDigits(high) && EightDigits(low)) {
      const auto left = static_cast<int>(field.size() - 8);
      if (left == 0) {
        *key = EightDigitsValue(high);
      } else if (left < 8) {
        const std::uint64_t read = (std::uint64_t{1} << (8 * (8 - left))) - 1;
        low = (low & ~read) | (kByteOnes * '0' & read);
        *key = EightDigitsValue(high) * kPowersOfTen[left] + EightDigitsValue(low);
      } else {
        *key = EightDigitsValue(high) * 100000000 + EightDigitsValue(low);
      }
      return true;
    }
  }
  return ParseAnyBarcodeKey(field, key);
}

#if defined(CORVANE_ALIGN_SSE2)
// AlignFieldsByWords, 16 bytes at a time while 16 can be read (readable_after bytes
// after text can): a block without a terminator is stored as it is, one with a
// terminator is stored, then its field's cell is padded and ended; a block's bytes
// after the text's last CR are never used. The rest goes by words. Within a field,
// both steps keep the output as far from the field's cell as the input is from the
// field's start, a multiple of 8. Writes up to 16 bytes beyond what it returns.
std::size_t AlignFieldsByBlocks(std::string_view text, char* out, std::size_t readable_after) {
  const __m128i semicolon = _mm_set1_epi8(';');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const char* p = text.data();
  const char* const end = p + text.size();
  char* o = out;
  char* cell = out;
  while (static_cast<std::size_t>(end - p) + readable_after >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), block);
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, semicolon), _mm_cmpeq_epi8(block, carriage_return))));
    if (hits == 0) {
      p += 16;
      o += 16;
      continue;
    }
    const int k = std::countr_zero(hits);
    const char terminator = p[k];
    o += k;
    // The field's bytes, its padding and its terminator fill whole cells.
    const auto length = static_cast<std::size_t>(o - cell);
    char* const next = cell + ((length + kCellSize) & ~static_cast<std::size_t>(kCellSize - 1));
    std::memcpy(o, "        ", 8);
    next[-1] = terminator;
    o = next;
    cell = next;
    p += k + 1;
    if (terminator == '\r' && p != end) return kNotByWords;
    if (p == end) return static_cast<std::size_t>(o - out);
  }
  const std::size_t rest =
      AlignFieldsByWords(std::string_view(p, static_cast<std::size_t>(end - p)), o);
  return rest == kNotByWords ? kNotByWords : static_cast<std::size_t>(o - out) + rest;
}
#endif

namespace {

std::size_t AlignFieldsWithSlack(std::string_view text, char* out, std::size_t readable_after) {
  if constexpr (std::endian::native == std::endian::little) {
    if (!text.empty() && text.back() == '\r') {
#if defined(CORVANE_ALIGN_SSE2)
      const std::size_t size = AlignFieldsByBlocks(text, out, readable_after);
#else
      (void)readable_after;
      const std::size_t size = AlignFieldsByWords(text, out);
#endif
      if (size != kNotByWords) return size;
    }
  }
  return AlignFieldsByFields(text, out);
}

}  // namespace

std::size_t AlignFieldsInto(std::string_view text, char* out) {
  return AlignFieldsWithSlack(text, out, 0);
}

std::size_t TextRecordInto(std::string_view rest, char* out) {
  static_assert(sizeof kTextRecordFirstCell - 1 == kCellSize, "one cell");
  std::memcpy(out, kTextRecordFirstCell, kCellSize);
  return static_cast<std::size_t>(kCellSize) + AlignFieldsInto(rest.substr(1), out + kCellSize);
}

std::size_t TextRecordIntoWithSlack(std::string_view rest, char* out) {
  std::memcpy(out, kTextRecordFirstCell, kCellSize);
  return static_cast<std::size_t>(kCellSize) +
         AlignFieldsWithSlack(rest.substr(1), out + kCellSize, kAlignmentSlack);
}

std::size_t TextRecordSize(std::string_view rest) {
  // As AlignFieldsByFields, counting instead of copying: every field whole cells.
  constexpr auto kCell = static_cast<std::size_t>(kCellSize);
  const std::string_view text = rest.substr(1);
  std::size_t size = kCell;
  std::size_t field_begin = 0;
  bool separators_left = true;
  while (field_begin < text.size()) {
    std::size_t terminator = std::string_view::npos;
    if (separators_left) {
      terminator = text.find(';', field_begin);
      separators_left = terminator != std::string_view::npos;
    }
    if (terminator == std::string_view::npos) terminator = text.find('\r', field_begin);
    if (terminator == std::string_view::npos) return size + text.size() - field_begin;
    size += (terminator - field_begin + 1 + kCell - 1) / kCell * kCell;
    field_begin = terminator + 1;
  }
  return size;
}

void AlignFields(std::string_view text, std::string& aligned) {
  aligned.resize(AlignedSizeBound(text.size()));
  aligned.resize(AlignFieldsInto(text, aligned.data()));
}

}  // namespace corvane
