// Passes over the keys of a database that the reader has checked through: the key
// table of version 3, the barcodes of the record lines of version 1. Each reads the
// file again in large pieces and checks no rule; a file that changed since it was
// checked fails with DatabaseReadError.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "program/inspector/database_reader.h"
#include "program/layout/database_format.h"

namespace corvane {

// The buffer of a pass.
inline constexpr std::size_t kPassBuffer = std::size_t{1} << 20;

// Calls visit(key, "") for every entry of a version 3 key table that has been checked.
template <typename Visit>
void ForEachVersion3Key(DatabaseSource& source, std::int64_t records, const Visit& visit) {
  std::vector<char> buffer(static_cast<std::size_t>(
      std::min<std::int64_t>(records * kKeyEntrySize, static_cast<std::int64_t>(kPassBuffer))));
  std::int64_t offset = KeyTableOffset();
  for (std::int64_t left = records; left > 0;) {
    const auto count = std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size()) / 8);
    const auto bytes = static_cast<std::size_t>(count * kKeyEntrySize);
    if (source.ReadAt(offset, buffer.data(), bytes) != bytes) ThrowChanged(source);
    for (std::size_t k = 0; k < bytes; k += 8) {
      std::uint64_t key = 0;
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&key, buffer.data() + k, sizeof key);
      } else {
        for (int i = 7; i >= 0; --i) key = (key << 8) | static_cast<unsigned char>(buffer[k + i]);
      }
      if (!visit(key, std::string_view())) return;
    }
    offset += static_cast<std::int64_t>(bytes);
    left -= count;
  }
}

// Calls visit(key, barcode) for every line of a version 1 database that has been
// checked; longest is its longest line.
template <typename Visit>
void ForEachVersion1Key(DatabaseSource& source, const DatabaseReader::Options& options,
                        std::int64_t records, std::int64_t longest, const Visit& visit) {
  const std::int64_t size = source.size();
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(
      std::max<std::int64_t>(static_cast<std::int64_t>(kPassBuffer), 2 * longest), size)));
  std::int64_t offset = kVersion1SentinelRecordSize;
  std::int64_t seen = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  for (;;) {
    const auto* cr =
        static_cast<const char*>(std::memchr(buffer.data() + begin, '\r', end - begin));
    if (cr == nullptr) {
      // The rest of the buffer to its front, and more after it.
      std::memmove(buffer.data(), buffer.data() + begin, end - begin);
      offset += static_cast<std::int64_t>(begin);
      end -= begin;
      begin = 0;
      const std::int64_t read_at = offset + static_cast<std::int64_t>(end);
      const std::size_t got =
          read_at < size ? source.ReadAt(read_at, buffer.data() + end, buffer.size() - end) : 0;
      if (got == 0) break;
      end += got;
      continue;
    }
    const std::string_view line(buffer.data() + begin,
                                static_cast<std::size_t>(cr - buffer.data()) - begin);
    const std::string_view barcode = Version1Barcode(line);
    ++seen;
    if (!visit(Version1BarcodeKey(barcode, options.barcode_hash), barcode)) return;
    begin += line.size() + 1;
  }
  if (seen != records || end != 0) ThrowChanged(source);
}

}  // namespace corvane
