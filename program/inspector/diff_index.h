// The indexes of diff: every record of a database by its barcode's key, sorted, so that
// the two databases can be walked side by side in barcode order. The old database's
// index takes 12 bytes a record (the key and a 32-bit record index), the new one's 10
// (the key's low 48 bits and the offset, grouped by the top 16 bits).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "program/inspector/database_reader.h"

namespace corvane {

// One record of an index: a key and a 32-bit value (an offset or a record index, with
// a flag in its top bit where diff needs one), in 12 bytes.
struct IndexEntry {
  // The flag of a value, and the value without it.
  static constexpr std::uint32_t kFlag = std::uint32_t{1} << 31;
  static constexpr std::uint32_t kValueMask = kFlag - 1;

  std::uint32_t key_low;
  std::uint32_t key_high;
  std::uint32_t value;

  std::uint64_t key() const { return (std::uint64_t{key_high} << 32) | key_low; }
  void set_key(std::uint64_t key) {
    key_low = static_cast<std::uint32_t>(key);
    key_high = static_cast<std::uint32_t>(key >> 32);
  }
};
static_assert(sizeof(IndexEntry) == 12);

// By key, then by value (its flag left out).
void SortByKey(std::vector<IndexEntry>& entries);
// By key_low alone.
void SortByLowWord(std::vector<IndexEntry>& entries);

// Reads the database through, checking it, and indexes every record by its key with
// its index. version 3 knows the count from its header; version 1 is read twice, first
// to count. Throws DatabaseFaultError at a fault.
std::vector<IndexEntry> BuildIndex(DatabaseSource& source, const DatabaseReader::Options& options);

// The end of the run of entries from begin on that share its key.
template <typename Index>
std::size_t GroupEnd(const Index& entries, std::size_t begin) {
  std::size_t end = begin + 1;
  while (end < entries.size() && entries[end].key() == entries[begin].key()) ++end;
  return end;
}

// An index in 10 bytes a record: each entry keeps the low 48 bits of its key and a
// 32-bit value; the top 16 bits of its key are those of its bucket, the entries being
// stored bucket by bucket. Sorted, the entries are in the order of SortByKey, and
// entry i reads as the IndexEntry it stands for.
class PackedIndex {
 public:
  static constexpr int kLowBits = 48;

  PackedIndex() : starts_(kBuckets + 1), next_(kBuckets) {}

  std::size_t size() const { return entries_.size(); }
  IndexEntry operator[](std::size_t i) const {
    IndexEntry entry;
    entry.set_key((Bucket(i) << kLowBits) | entries_[i].low());
    entry.value = entries_[i].value();
    return entry;
  }

  // Building: every key counted, then room made, then every key added with its value.
  void Count(std::uint64_t key) { ++next_[key >> kLowBits]; }
  void MakeRoom();
  // False when the key's bucket is full: more keys than were counted.
  bool Add(std::uint64_t key, std::uint32_t value) {
    const auto b = static_cast<std::size_t>(key >> kLowBits);
    if (next_[b] == starts_[b + 1]) return false;
    entries_[next_[b]++] = Entry(key, value);
    return true;
  }
  // Whether every counted key has been added.
  bool Full() const {
    for (std::size_t b = 0; b < kBuckets; ++b) {
      if (next_[b] != starts_[b + 1]) return false;
    }
    return true;
  }
  // Each bucket by the low bits of its keys, then by value.
  void Sort();

 private:
  static constexpr std::size_t kBuckets = std::size_t{1} << (64 - kLowBits);

  // 10 bytes, aligned to 2.
  struct Entry {
    std::uint16_t words[5];
    Entry() = default;
    Entry(std::uint64_t key, std::uint32_t value)
        : words{static_cast<std::uint16_t>(key), static_cast<std::uint16_t>(key >> 16),
                static_cast<std::uint16_t>(key >> 32), static_cast<std::uint16_t>(value),
                static_cast<std::uint16_t>(value >> 16)} {}
    std::uint64_t low() const {
      return words[0] | (std::uint64_t{words[1]} << 16) | (std::uint64_t{words[2]} << 32);
    }
    std::uint32_t value() const { return words[3] | (std::uint32_t{words[4]} << 16); }
  };
  static_assert(sizeof(Entry) == 10);

  // The bucket of entry i: the one found last, as entries are mostly read in order.
  std::uint64_t Bucket(std::size_t i) const {
    if (i < starts_[bucket_] || i >= starts_[bucket_ + 1]) {
      bucket_ = static_cast<std::size_t>(
          std::upper_bound(starts_.begin(), starts_.end(), static_cast<std::uint32_t>(i)) -
          starts_.begin() - 1);
    }
    return bucket_;
  }

  std::vector<std::uint32_t> starts_;  // of each bucket, and the end
  std::vector<std::uint32_t> next_;    // counts, then where the next entry goes
  std::vector<Entry> entries_;
  mutable std::size_t bucket_ = 0;
};

// The index of the new database: every record's key with its offset, sorted. Version 3
// counts its keys in the key table, version 1 in a first reading. Throws
// DatabaseFaultError at a fault.
PackedIndex BuildPackedIndex(DatabaseSource& source, const DatabaseReader::Options& options);

}  // namespace corvane
