// The barcodes of version 1 record lines and the keys diff and stats order them by.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane {

// The barcode of a version 1 record line: the text before its first ";" without the
// spaces at both ends, "0" when nothing is left (as validation reads it).
std::string_view Version1Barcode(std::string_view line);

// A 64-bit key for a version 1 barcode (as Version1Barcode gives it) whose order is
// the order diff reports barcodes in. A barcode of 1 to 17 digits gets its value times
// 32 plus its length: equal keys mean equal barcodes, and the order is by value, a
// barcode with leading zeros right after the one without. Any other barcode gets 2^63
// plus 63 bits of hash of its text: such keys may be equal for different barcodes,
// so their records must be told apart by their texts.
std::uint64_t Version1BarcodeKey(std::string_view barcode);
// The same with the hash of barcodes that are no short number given.
std::uint64_t Version1BarcodeKey(std::string_view barcode, std::uint64_t (*hash)(std::string_view));
// Whether a version 1 key is a hash, which different barcodes may share.
constexpr bool IsHashedBarcodeKey(std::uint64_t key) { return (key >> 63) != 0; }
// The hash behind hashed keys (64-bit FNV-1a).
std::uint64_t BarcodeHash(std::string_view barcode);

}  // namespace corvane
