// The barcode of a version 1 record line and its key.
#include "program/inspector/version1_keys.h"

#include "program/platform/text_bytes.h"

namespace corvane {

std::string_view Version1Barcode(std::string_view line) {
  // Without a ";" find returns npos, and substr then takes the whole line.
  const std::size_t separator = line.find(';');
  const std::string_view barcode = TrimSpaces(line.substr(0, separator));
  // The "0" is a literal, so that view does not depend on the line's storage.
  return barcode.empty() ? std::string_view("0") : barcode;
}

std::uint64_t BarcodeHash(std::string_view barcode) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (const char c : barcode) {
    // The cast keeps bytes from 0x80 up from being sign-extended, which would change the upper
    // bits of the hash where char is signed.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

namespace {

// Version1BarcodeKey with the hash given.
std::uint64_t BarcodeKeyWith(std::string_view barcode, std::uint64_t (*hash)(std::string_view)) {
  constexpr std::size_t kMaxDigits = 17;  // 10^17 * 32 < 2^63
  if (!barcode.empty() && barcode.size() <= kMaxDigits) {
    std::uint64_t value = 0;
    bool digits = true;
    for (const char c : barcode) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // The length, at most 17, fits below the factor 32: "7" gives 225, "07" gives 226 and "8"
    // gives 257.
    if (digits) return value * 32 + barcode.size();
  }
  // The shift gives up the hash's lowest bit to free the top one, which places these keys after
  // all numeric ones.
  return (std::uint64_t{1} << 63) | (hash(barcode) >> 1);
}

}  // namespace

std::uint64_t Version1BarcodeKey(std::string_view barcode) {
  return BarcodeKeyWith(barcode, &BarcodeHash);
}

std::uint64_t Version1BarcodeKey(std::string_view barcode,
                                 std::uint64_t (*hash)(std::string_view)) {
  return BarcodeKeyWith(barcode, hash == nullptr ? &BarcodeHash : hash);
}

}  // namespace corvane
