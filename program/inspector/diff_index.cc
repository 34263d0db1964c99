// The indexes of diff, built while the database is checked and sorted in place.
#include "program/inspector/diff_index.h"

#include <algorithm>
#include <utility>

#include "program/inspector/command_fault.h"
#include "program/inspector/key_passes.h"
#include "program/inspector/radix_sort.h"
#include "program/platform/program_environment.h"

namespace corvane {
namespace {

// Asks for the index's memory in huge pages where the system has them: the sorts and
// the placing by index touch it all over, and small pages make that a miss of the
// address translation nearly every time.
void PreferHugePages(std::vector<IndexEntry>& entries) {
  // Capacity rather than size: the callers have only reserved the memory, and size() is still 0.
  corvane::PreferHugePages(entries.data(), entries.capacity() * sizeof(IndexEntry));
}

}  // namespace

// 12 byte digits, the key's eight first.
void SortByKey(std::vector<IndexEntry>& entries) {
  // Level 11 is the key's top byte (shift 56) and level 4 its lowest; levels 3 to 0 are the
  // value's bytes, its flag masked off.
  const auto digit = [](const IndexEntry& e, int level) -> unsigned {
    return level >= 4 ? static_cast<unsigned>(e.key() >> (8 * (level - 4))) & 0xFF
                      : ((e.value & IndexEntry::kValueMask) >> (8 * level)) & 0xFF;
  };
  // Must give the same order as the digits, so the flag is left out here too.
  const auto less = [](const IndexEntry& a, const IndexEntry& b) {
    const std::uint64_t ka = a.key();
    const std::uint64_t kb = b.key();
    if (ka != kb) return ka < kb;
    return (a.value & IndexEntry::kValueMask) < (b.value & IndexEntry::kValueMask);
  };
  RadixSort(entries.data(), entries.data() + entries.size(), 11, digit, less);
}

void SortByLowWord(std::vector<IndexEntry>& entries) {
  const auto digit = [](const IndexEntry& e, int level) -> unsigned {
    return (e.key_low >> (8 * level)) & 0xFF;
  };
  // Neither key_high nor value breaks a tie.
  const auto less = [](const IndexEntry& a, const IndexEntry& b) { return a.key_low < b.key_low; };
  RadixSort(entries.data(), entries.data() + entries.size(), 3, digit, less);
}

std::vector<IndexEntry> BuildIndex(DatabaseSource& source, const DatabaseReader::Options& options) {
  std::vector<IndexEntry> entries;
  DatabaseReader reader(source, options);
  // A record takes at least its CR, so up to 2^31 - 1 bytes the record indexes leave the top bit
  // free for kFlag.
  if (reader.layout() == DatabaseLayout::kVersion1 && source.size() > IndexEntry::kValueMask) {
    throw DatabaseReadError("cannot index '" + source.name() +
                            "': version 1 databases of 2 GiB or more are beyond this program");
  }
  const bool counted = reader.layout() == DatabaseLayout::kVersion3;
  DatabaseRecord record;
  const auto add = [&](const DatabaseRecord& r) {
    IndexEntry entry;
    entry.set_key(r.key);
    // Numbers start at 1, indexes at 0.
    entry.value = static_cast<std::uint32_t>(r.number - 1);
    entries.push_back(entry);
  };
  bool first = true;
  while (reader.Next(record)) {
    // The announced count is -1 until the first Next has checked the header and tables, so the
    // reserve waits for the first record.
    if (first && counted) {
      entries.reserve(static_cast<std::size_t>(reader.announced_record_count()));
      PreferHugePages(entries);
    }
    first = false;
    if (counted) add(record);
  }
  // Next returns false at a fault as at the end; only fault() tells them apart.
  if (reader.fault()) ThrowFault(reader);
  if (!counted) {
    entries.reserve(static_cast<std::size_t>(reader.records_read()));
    PreferHugePages(entries);
    DatabaseReader again(source, options);
    while (again.Next(record)) add(record);
    // The first reading found no fault, so a fault or another count now means that the file
    // changed in between.
    if (again.fault() || again.records_read() != reader.records_read()) {
      throw DatabaseReadError("cannot read '" + source.name() + "': it changed while it was read");
    }
  }
  // Still in reading order; sorting is a separate step.
  return entries;
}

// Turns the counts into positions: counts of 2, 0 and 3 give starts 0, 2 and 2, then 5. The
// exchange yields a bucket's count and leaves its start in next_, where Add puts the first entry.
void PackedIndex::MakeRoom() {
  std::uint32_t sum = 0;
  for (std::size_t b = 0; b < kBuckets; ++b) {
    starts_[b] = sum;
    sum += std::exchange(next_[b], sum);
  }
  starts_[kBuckets] = sum;
  entries_.resize(sum);
  corvane::PreferHugePages(entries_.data(), entries_.size() * sizeof(Entry));
}

void PackedIndex::Sort() {
  // Levels 9 to 4 are the six low key bytes, 3 to 0 the value's. The top 16 bits need no level,
  // being the same throughout a bucket.
  const auto digit = [](const Entry& e, int level) -> unsigned {
    return level >= 4 ? static_cast<unsigned>(e.low() >> (8 * (level - 4))) & 0xFF
                      : (e.value() >> (8 * level)) & 0xFF;
  };
  const auto less = [](const Entry& a, const Entry& b) {
    return a.low() != b.low() ? a.low() < b.low() : a.value() < b.value();
  };
  for (std::size_t b = 0; b < kBuckets; ++b) {
    if (starts_[b + 1] - starts_[b] > 1) {
      RadixSort(entries_.data() + starts_[b], entries_.data() + starts_[b + 1], 9, digit, less);
    }
  }
}

PackedIndex BuildPackedIndex(DatabaseSource& source, const DatabaseReader::Options& options) {
  PackedIndex index;
  DatabaseReader reader(source, options);
  if (reader.layout() == DatabaseLayout::kVersion1 && source.size() > IndexEntry::kValueMask) {
    throw DatabaseReadError("cannot index '" + source.name() +
                            "': version 1 databases of 2 GiB or more are beyond this program");
  }
  DatabaseRecord record;
  const auto add = [&](const DatabaseRecord& r) {
    if (!index.Add(r.key, static_cast<std::uint32_t>(r.offset))) ThrowChanged(source);
  };
  if (reader.layout() == DatabaseLayout::kVersion3) {
    // The first record comes once the header and the tables have been checked.
    bool more = reader.Next(record);
    if (more) {
      // A separate pass over the key table, since Add needs the room of every bucket fixed before
      // the first record is added.
      ForEachVersion3Key(source, reader.announced_record_count(),
                         [&](std::uint64_t key, std::string_view) {
                           index.Count(key);
                           return true;
                         });
    }
    // Also run without records: every bucket is then empty and Full() holds.
    index.MakeRoom();
    for (; more; more = reader.Next(record)) add(record);
    if (reader.fault()) ThrowFault(reader);
  } else {
    while (reader.Next(record)) index.Count(record.key);
    if (reader.fault()) ThrowFault(reader);
    index.MakeRoom();
    DatabaseReader again(source, options);
    while (again.Next(record)) add(record);
    if (again.fault()) ThrowChanged(source);
  }
  // Add refuses a key too many, and this finds one too few. Sorting before it would mix unfilled
  // entries with real ones.
  if (!index.Full()) ThrowChanged(source);
  index.Sort();
  return index;
}

}  // namespace corvane
