// The commands of corvane-db. diff indexes the barcodes of the old database in 12 bytes
// a record (the key and a 32-bit record index), those of the new one in 10 (the key's
// low 48 bits and the offset, grouped by the top 16 bits), sorted; every record text it
// needs beyond that is read from the file again, in file order where it can be. stats counts
// barcodes in bounded memory, in passes over the keys.
#include "program/inspector/database_commands.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "program/layout/database_format.h"
#include "program/platform/program_environment.h"

namespace corvane {
namespace {

constexpr std::size_t kFlushSize = std::size_t{64} << 10;

// Lines gathered and handed to the sink in large pieces.
class LineWriter {
 public:
  explicit LineWriter(OutputSink& sink) : sink_(sink) {}
  ~LineWriter() {
    // The lines before an exception are written too.
    try {
      Flush();
    } catch (...) {
    }
  }
  std::string& buffer() { return buffer_; }
  void MaybeFlush() {
    if (buffer_.size() >= kFlushSize) Flush();
  }
  void Flush() {
    if (buffer_.empty()) return;
    // Cleared afterwards however the sink returns, so that no line is written twice;
    // the buffer keeps its capacity.
    struct Clear {
      std::string& buffer;
      ~Clear() { buffer.clear(); }
    } clear{buffer_};
    sink_.Write(buffer_);
  }

 private:
  OutputSink& sink_;
  std::string buffer_;
};

[[noreturn]] void ThrowFault(const DatabaseReader& reader) {
  throw DatabaseFaultError(FaultLine(reader.source().name(), *reader.fault()));
}

// One record of an index: a key and a 32-bit value (an offset or a record index, with
// a flag in its top bit where diff needs one), in 12 bytes.
struct IndexEntry {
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

constexpr std::uint32_t kFlag = std::uint32_t{1} << 31;
constexpr std::uint32_t kValueMask = kFlag - 1;

// In-place most-significant-digit radix sort (American flag sort) of [first, last) by
// a key of byte digits, digit(entry, level) for level from top down to 0: each level
// deals the entries into 256 buckets by swapping them into place, with no memory but
// the counts; a level where all entries share their digit is skipped, and short runs
// go to std::sort with less, which orders by the same key.
template <typename Entry, typename Digit, typename Less>
void RadixSort(Entry* first, Entry* last, int level, const Digit& digit, const Less& less) {
  constexpr std::ptrdiff_t kSmall = 64;
  while (last - first > kSmall && level >= 0) {
    std::size_t counts[256] = {};
    for (const Entry* e = first; e != last; ++e) ++counts[digit(*e, level)];
    if (counts[digit(*first, level)] == static_cast<std::size_t>(last - first)) {
      --level;
      continue;
    }
    std::size_t next[256];
    std::size_t ends[256];
    std::size_t sum = 0;
    for (int b = 0; b < 256; ++b) {
      next[b] = sum;
      sum += counts[b];
      ends[b] = sum;
    }
    for (int b = 0; b < 256; ++b) {
      while (next[b] < ends[b]) {
        Entry entry = first[next[b]];
        for (unsigned d = digit(entry, level); d != static_cast<unsigned>(b);
             d = digit(entry, level)) {
          std::swap(entry, first[next[d]++]);
        }
        first[next[b]++] = entry;
      }
    }
    if (level > 0) {
      std::size_t begin = 0;
      for (int b = 0; b < 256; ++b) {
        if (ends[b] - begin > 1) RadixSort(first + begin, first + ends[b], level - 1, digit, less);
        begin = ends[b];
      }
    }
    return;
  }
  if (last - first > 1) std::sort(first, last, less);
}

// By key, then by value (its flag left out): 12 byte digits, the key's eight first.
void SortByKey(std::vector<IndexEntry>& entries) {
  const auto digit = [](const IndexEntry& e, int level) -> unsigned {
    return level >= 4 ? static_cast<unsigned>(e.key() >> (8 * (level - 4))) & 0xFF
                      : ((e.value & kValueMask) >> (8 * level)) & 0xFF;
  };
  const auto less = [](const IndexEntry& a, const IndexEntry& b) {
    const std::uint64_t ka = a.key();
    const std::uint64_t kb = b.key();
    if (ka != kb) return ka < kb;
    return (a.value & kValueMask) < (b.value & kValueMask);
  };
  RadixSort(entries.data(), entries.data() + entries.size(), 11, digit, less);
}

// By key_low alone.
void SortByLowWord(std::vector<IndexEntry>& entries) {
  const auto digit = [](const IndexEntry& e, int level) -> unsigned {
    return (e.key_low >> (8 * level)) & 0xFF;
  };
  const auto less = [](const IndexEntry& a, const IndexEntry& b) { return a.key_low < b.key_low; };
  RadixSort(entries.data(), entries.data() + entries.size(), 3, digit, less);
}

// Asks for the index's memory in huge pages where the system has them: the sorts and
// the placing by index touch it all over, and small pages make that a miss of the
// address translation nearly every time.
void PreferHugePages(std::vector<IndexEntry>& entries) {
  corvane::PreferHugePages(entries.data(), entries.capacity() * sizeof(IndexEntry));
}

// Reads the database through, checking it, and indexes every record by its key with
// its index. version 3 knows the count from its header; version 1 is read twice, first
// to count.
std::vector<IndexEntry> BuildIndex(DatabaseSource& source, const DatabaseReader::Options& options) {
  std::vector<IndexEntry> entries;
  DatabaseReader reader(source, options);
  if (reader.layout() == DatabaseLayout::kVersion1 && source.size() > kValueMask) {
    throw DatabaseReadError("cannot index '" + source.name() +
                            "': version 1 databases of 2 GiB or more are beyond this program");
  }
  const bool counted = reader.layout() == DatabaseLayout::kVersion3;
  DatabaseRecord record;
  const auto add = [&](const DatabaseRecord& r) {
    IndexEntry entry;
    entry.set_key(r.key);
    entry.value = static_cast<std::uint32_t>(r.number - 1);
    entries.push_back(entry);
  };
  bool first = true;
  while (reader.Next(record)) {
    if (first && counted) {
      entries.reserve(static_cast<std::size_t>(reader.announced_record_count()));
      PreferHugePages(entries);
    }
    first = false;
    if (counted) add(record);
  }
  if (reader.fault()) ThrowFault(reader);
  if (!counted) {
    entries.reserve(static_cast<std::size_t>(reader.records_read()));
    PreferHugePages(entries);
    DatabaseReader again(source, options);
    while (again.Next(record)) add(record);
    if (again.fault() || again.records_read() != reader.records_read()) {
      throw DatabaseReadError("cannot read '" + source.name() + "': it changed while it was read");
    }
  }
  return entries;
}

// The end of the run of entries from begin on that share its key.
template <typename Index>
std::size_t GroupEnd(const Index& entries, std::size_t begin) {
  std::size_t end = begin + 1;
  while (end < entries.size() && entries[end].key() == entries[begin].key()) ++end;
  return end;
}

}  // namespace

std::string FaultLine(const std::string& name, const DatabaseFault& fault) {
  return name + ": offset " + std::to_string(fault.offset) + ": " + fault.what;
}

// ---- verify, dump, get --------------------------------------------------------------

VerifyResult VerifyDatabase(DatabaseSource& source) {
  DatabaseReader::Options options;
  options.version1_keys = false;
  DatabaseReader reader(source, options);
  VerifyResult result;
  result.layout = reader.layout();
  reader.ReadToEnd();
  result.records = reader.records_read();
  result.fault = reader.fault();
  return result;
}

std::string VerifyLine(const std::string& name, const VerifyResult& result) {
  if (result.fault) return FaultLine(name, *result.fault);
  return name + ": " + LayoutName(result.layout) + ", " + std::to_string(result.records) +
         (result.records == 1 ? " record" : " records") + ", valid";
}

void DumpDatabase(DatabaseSource& source, bool text_mode, OutputSink& out) {
  DatabaseReader::Options options;
  options.version1_keys = false;
  DatabaseReader reader(source, options);
  LineWriter writer(out);
  DatabaseRecord record;
  while (reader.Next(record)) {
    AppendDumpLine(reader.layout(), record.key, record.text, text_mode, writer.buffer());
    writer.MaybeFlush();
  }
  writer.Flush();
  if (reader.fault()) ThrowFault(reader);
}

GetResult GetRecords(DatabaseSource& source, std::string_view barcode, OutputSink& out) {
  GetResult result;
  std::uint64_t key = 0;
  DatabaseReader::Options options;
  options.version1_keys = false;  // barcodes are compared as text
  result.layout = DatabaseReader(source).layout();
  std::string_view wanted;
  if (result.layout == DatabaseLayout::kVersion3) {
    result.barcode_possible = ParseBarcodeKey(barcode, &key);
    options.only_key = key;
  } else {
    wanted = Version1Barcode(barcode);
  }
  DatabaseReader reader(source, options);
  LineWriter writer(out);
  DatabaseRecord record;
  while (reader.Next(record)) {
    const bool match = reader.layout() == DatabaseLayout::kVersion3
                           ? result.barcode_possible && record.key == key
                           : Version1Barcode(record.text) == wanted;
    if (!match) continue;
    ++result.matches;
    AppendDumpLine(reader.layout(), record.key, record.text, false, writer.buffer());
    writer.MaybeFlush();
  }
  writer.Flush();
  if (reader.fault()) ThrowFault(reader);
  return result;
}

// ---- stats --------------------------------------------------------------------------

namespace {

// A bijective mix of a key: distinct keys stay distinct, and any range of mixed values
// takes an even share of the keys, whatever their own distribution.
constexpr std::uint64_t Mix(std::uint64_t key) {
  key ^= key >> 30;
  key *= 0xBF58476D1CE4E5B9ull;
  key ^= key >> 27;
  key *= 0x94D049BB133111EBull;
  key ^= key >> 31;
  return key;
}

// Counts distinct barcodes, and those of more than one record, in memory bounded
// whatever the number of records: each pass over the keys takes those whose mixed
// value lies in one range into a hash set of bounded size, and the ranges together
// cover every value once. A range that proves too full is halved and passed over
// again. Keys are exact barcodes, except the hashed keys of version 1, whose records
// are told apart by their barcode texts, kept for the pass.
class BarcodeCounter {
 public:
  // records: how many keys a pass sees, to size the set and the first ranges.
  BarcodeCounter(std::int64_t records, const StatisticsLimits& limits)
      : max_text_bytes_(limits.text_bytes) {
    std::size_t slots = 16;
    while (slots < limits.set_slots && slots < 2 * static_cast<std::size_t>(records)) slots *= 2;
    mask_ = slots - 1;
    limit_ = slots / 2 + slots / 8;
    keys_.resize(slots);
    states_.resize(slots);
    corvane::PreferHugePages(keys_.data(), keys_.size() * sizeof keys_[0]);
    const auto passes = (static_cast<std::uint64_t>(records) + limit_ - 1) / limit_;
    // 0 stands for the whole range of 2^64 values.
    span_ = passes <= 1 ? 0 : (~std::uint64_t{0} / passes) + 1;
  }

  // for_each(visit) calls visit(key, barcode) for every record, barcode being its text
  // where key is hashed; visit returns false once the pass is beyond its bounds, and
  // for_each may then stop.
  template <typename ForEach>
  void Count(const ForEach& for_each, std::int64_t* distinct, std::int64_t* repeated) {
    constexpr std::uint64_t kMax = ~std::uint64_t{0};
    std::uint64_t low = 0;
    for (;;) {
      const std::uint64_t high = span_ == 0 || low > kMax - (span_ - 1) ? kMax : low + span_ - 1;
      Clear();
      bool overflow = false;
      for_each([&](std::uint64_t key, std::string_view barcode) {
        const std::uint64_t mixed = Mix(key);
        if (mixed - low > high - low) return true;
        if (IsHashedBarcodeKey(key)) {
          Flush();
          AddHashed(mixed, barcode);
        } else {
          batch_[batched_++] = mixed;
          if (batched_ < kBatch) return true;
          Flush();
        }
        // One barcode alone may exceed the text bound: a range never gets smaller than
        // one key.
        overflow = count_ > limit_ || (text_.size() > max_text_bytes_ && count_ > 1);
        return !overflow;
      });
      Flush();
      overflow = overflow || count_ > limit_;
      if (overflow) {
        if (low == high) {
          throw DatabaseReadError("cannot count the barcodes: more than " + std::to_string(limit_) +
                                  " distinct barcodes share one hash key");
        }
        span_ = ((high - low) >> 1) + 1;
        continue;
      }
      *distinct += static_cast<std::int64_t>(count_);
      *repeated += static_cast<std::int64_t>(repeated_);
      if (high == kMax) return;
      low = high + 1;
    }
  }

 private:
  // Slot states: free, one record, more; kHashed added where the slot holds the
  // offset in text_ of a hashed key and its barcode rather than a key.
  static constexpr std::uint8_t kFree = 0;
  static constexpr std::uint8_t kOnce = 1;
  static constexpr std::uint8_t kMore = 2;
  static constexpr std::uint8_t kHashed = 4;
  // Keys inserted together, their slots fetched ahead, so that the misses of the
  // cache overlap.
  static constexpr std::size_t kBatch = 16;

  void Clear() {
    std::fill(states_.begin(), states_.end(), kFree);
    text_.clear();
    count_ = 0;
    repeated_ = 0;
    batched_ = 0;
  }

  void Flush() {
    for (std::size_t i = 0; i < batched_; ++i) {
      const std::size_t slot = static_cast<std::size_t>(batch_[i]) & mask_;
#if defined(__GNUC__)
      __builtin_prefetch(&keys_[slot]);
      __builtin_prefetch(&states_[slot]);
#endif
    }
    for (std::size_t i = 0; i < batched_; ++i) Add(batch_[i]);
    batched_ = 0;
  }

  void Add(std::uint64_t mixed) {
    std::size_t slot = static_cast<std::size_t>(mixed) & mask_;
    for (; states_[slot] != kFree; slot = (slot + 1) & mask_) {
      if (keys_[slot] == mixed && (states_[slot] & kHashed) == 0) {
        Repeat(slot);
        return;
      }
    }
    keys_[slot] = mixed;
    states_[slot] = kOnce;
    ++count_;
  }

  // A hashed key's entry in text_: the mixed key, the barcode's size, the barcode.
  void AddHashed(std::uint64_t mixed, std::string_view barcode) {
    std::size_t slot = static_cast<std::size_t>(mixed) & mask_;
    for (; states_[slot] != kFree; slot = (slot + 1) & mask_) {
      if ((states_[slot] & kHashed) == 0) continue;
      const char* entry = text_.data() + keys_[slot];
      std::uint64_t key;
      std::uint32_t size;
      std::memcpy(&key, entry, sizeof key);
      std::memcpy(&size, entry + sizeof key, sizeof size);
      if (key == mixed && std::string_view(entry + 12, size) == barcode) {
        Repeat(slot);
        return;
      }
    }
    keys_[slot] = text_.size();
    states_[slot] = kOnce | kHashed;
    ++count_;
    const auto size = static_cast<std::uint32_t>(barcode.size());
    text_.append(reinterpret_cast<const char*>(&mixed), sizeof mixed);
    text_.append(reinterpret_cast<const char*>(&size), sizeof size);
    text_.append(barcode);
  }

  void Repeat(std::size_t slot) {
    if ((states_[slot] & ~kHashed) == kOnce) {
      states_[slot] = static_cast<std::uint8_t>(states_[slot] + (kMore - kOnce));
      ++repeated_;
    }
  }

  std::size_t max_text_bytes_;
  std::size_t mask_;
  std::size_t limit_;
  std::uint64_t span_;
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint8_t> states_;
  std::string text_;
  std::uint64_t batch_[kBatch];
  std::size_t batched_ = 0;
  std::size_t count_ = 0;
  std::size_t repeated_ = 0;
};

constexpr std::size_t kPassBuffer = std::size_t{1} << 20;

[[noreturn]] void ThrowChanged(const DatabaseSource& source) {
  throw DatabaseReadError("cannot read '" + source.name() + "': it changed while it was read");
}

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

}  // namespace

DatabaseStatistics ReadStatistics(DatabaseSource& source, const DatabaseReader::Options& options,
                                  const StatisticsLimits& limits) {
  DatabaseStatistics statistics;
  statistics.size = source.size();
  DatabaseReader::Options checking = options;
  checking.version1_keys = false;  // the passes over the keys take them
  DatabaseReader reader(source, checking);
  statistics.layout = reader.layout();
  DatabaseRecord record;
  while (reader.Next(record)) {
    const auto length = static_cast<std::int64_t>(record.text.size());
    if (length > statistics.longest_record) {
      statistics.longest_record = length;
      statistics.longest_record_number = record.number;
    }
  }
  if (reader.fault()) ThrowFault(reader);
  statistics.records = reader.records_read();
  statistics.sections = reader.Sections();
  BarcodeCounter counter(statistics.records, limits);
  const auto for_each = [&](const auto& visit) {
    if (statistics.layout == DatabaseLayout::kVersion3) {
      ForEachVersion3Key(source, statistics.records, visit);
    } else {
      ForEachVersion1Key(source, options, statistics.records, statistics.longest_record, visit);
    }
  };
  counter.Count(for_each, &statistics.distinct_barcodes, &statistics.repeated_barcodes);
  return statistics;
}

std::string FormatStatistics(const DatabaseStatistics& s) {
  std::string text;
  const auto line = [&](const std::string& name, const std::string& value) {
    text += name + ": " + value + "\n";
  };
  line("layout", LayoutName(s.layout));
  line("records", std::to_string(s.records));
  line("distinct barcodes", std::to_string(s.distinct_barcodes));
  line("barcodes with more than one record", std::to_string(s.repeated_barcodes));
  line("longest text record", s.records == 0
                                  ? std::string("none")
                                  : std::to_string(s.longest_record) + " bytes (record " +
                                        std::to_string(s.longest_record_number) + ")");
  for (const DatabaseSection& section : s.sections) {
    line(section.name, std::to_string(section.size) + " bytes");
  }
  line("file", std::to_string(s.size) + " bytes");
  return text;
}

// ---- diff ---------------------------------------------------------------------------

namespace {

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
  void MakeRoom() {
    std::uint32_t sum = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
      starts_[b] = sum;
      sum += std::exchange(next_[b], sum);
    }
    starts_[kBuckets] = sum;
    entries_.resize(sum);
    corvane::PreferHugePages(entries_.data(), entries_.size() * sizeof(Entry));
  }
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
  void Sort() {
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
// counts its keys in the key table, version 1 in a first reading.
PackedIndex BuildPackedIndex(DatabaseSource& source, const DatabaseReader::Options& options) {
  PackedIndex index;
  DatabaseReader reader(source, options);
  if (reader.layout() == DatabaseLayout::kVersion1 && source.size() > kValueMask) {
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
      ForEachVersion3Key(source, reader.announced_record_count(),
                         [&](std::uint64_t key, std::string_view) {
                           index.Count(key);
                           return true;
                         });
    }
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
  if (!index.Full()) ThrowChanged(source);
  index.Sort();
  return index;
}

}  // namespace

std::string DiffSummary(const DiffCounts& c) {
  return std::to_string(c.added) + " added, " + std::to_string(c.removed) + " removed, " +
         std::to_string(c.changed) + " changed, " + std::to_string(c.unchanged) + " unchanged";
}

namespace {

// States of an old entry between pairing and comparing: value holds kPaired with the
// partner's offset in key_high, or kUnpaired; key_low holds the record's index.
constexpr std::uint32_t kUnpaired = 0;
constexpr std::uint32_t kPaired = 1;

class DiffReport {
 public:
  DiffReport(DatabaseLayout layout, DatabaseSource& old_source, DatabaseSource& new_source,
             OutputSink& out)
      : layout_(layout), old_fetcher_(old_source), new_fetcher_(new_source), writer_(out) {}

  // Reports the group of one key: old entries [a, a_end), new ones [b, b_end); old
  // entries carry kFlag where their record differs from its partner's.
  void Group(const std::vector<IndexEntry>& olds, std::size_t a, std::size_t a_end,
             const PackedIndex& news, std::size_t b, std::size_t b_end) {
    const std::size_t old_count = a_end - a;
    const std::size_t new_count = b_end - b;
    bool flagged = false;
    for (std::size_t i = a; i < a_end; ++i) flagged = flagged || (olds[i].value & kFlag) != 0;
    const std::uint64_t key = old_count > 0 ? olds[a].key() : news[b].key();
    if (layout_ == DatabaseLayout::kVersion1 && IsHashedBarcodeKey(key) &&
        old_count + new_count > 1 && (old_count != 1 || new_count != 1 || flagged)) {
      GroupByText(olds, a, a_end, news, b, b_end);
      return;
    }
    if (old_count == 0) {
      ++counts_.added;
    } else if (new_count == 0) {
      ++counts_.removed;
    } else if (old_count != new_count || flagged) {
      ++counts_.changed;
    } else {
      ++counts_.unchanged;
      return;
    }
    for (std::size_t i = a; i < a_end; ++i) Line("- ", olds[i], old_fetcher_);
    for (std::size_t i = b; i < b_end; ++i) Line("+ ", news[i], new_fetcher_);
  }

  DiffCounts Finish() {
    writer_.buffer() += DiffSummary(counts_) + "\n";
    writer_.Flush();
    return counts_;
  }

 private:
  void Line(const char* sign, const IndexEntry& entry, RecordFetcher& fetcher) {
    writer_.buffer() += sign;
    AppendDumpLine(layout_, entry.key(), fetcher.Fetch(entry.value & kValueMask), false,
                   writer_.buffer());
    writer_.MaybeFlush();
  }

  // Version 1 records whose keys are one hash: told apart by their barcode texts, each
  // barcode compared and reported on its own, in the order of the texts.
  void GroupByText(const std::vector<IndexEntry>& olds, std::size_t a, std::size_t a_end,
                   const PackedIndex& news, std::size_t b, std::size_t b_end) {
    std::vector<std::string> barcodes;
    const auto note = [&](std::string_view text) {
      const std::string_view barcode = Version1Barcode(text);
      if (std::find(barcodes.begin(), barcodes.end(), barcode) == barcodes.end()) {
        barcodes.emplace_back(barcode);
      }
    };
    for (std::size_t i = a; i < a_end; ++i) note(old_fetcher_.Fetch(olds[i].value & kValueMask));
    for (std::size_t i = b; i < b_end; ++i) note(new_fetcher_.Fetch(news[i].value & kValueMask));
    std::sort(barcodes.begin(), barcodes.end());
    for (const std::string& barcode : barcodes) {
      // The next entry from i on whose record has the barcode; its text is then the
      // fetcher's last.
      const auto next = [&](const auto& entries, std::size_t i, std::size_t end,
                            RecordFetcher& fetcher, std::string_view* text) {
        for (; i < end; ++i) {
          *text = fetcher.Fetch(entries[i].value & kValueMask);
          if (Version1Barcode(*text) == barcode) return i;
        }
        return end;
      };
      std::size_t old_count = 0;
      std::size_t new_count = 0;
      bool differ = false;
      std::size_t i = a;
      std::size_t j = b;
      for (;;) {
        std::string_view old_text;
        std::string_view new_text;
        i = next(olds, i, a_end, old_fetcher_, &old_text);
        j = next(news, j, b_end, new_fetcher_, &new_text);
        if (i == a_end && j == b_end) break;
        if (i == a_end || j == b_end || old_text != new_text) differ = true;
        if (i < a_end) ++old_count, ++i;
        if (j < b_end) ++new_count, ++j;
      }
      if (old_count == 0) {
        ++counts_.added;
      } else if (new_count == 0) {
        ++counts_.removed;
      } else if (differ) {
        ++counts_.changed;
      } else {
        ++counts_.unchanged;
        continue;
      }
      std::string_view text;
      for (std::size_t k = next(olds, a, a_end, old_fetcher_, &text); k < a_end;
           k = next(olds, k + 1, a_end, old_fetcher_, &text)) {
        Line("- ", olds[k], old_fetcher_);
      }
      for (std::size_t k = next(news, b, b_end, new_fetcher_, &text); k < b_end;
           k = next(news, k + 1, b_end, new_fetcher_, &text)) {
        Line("+ ", news[k], new_fetcher_);
      }
    }
  }

  DatabaseLayout layout_;
  RecordFetcher old_fetcher_;
  RecordFetcher new_fetcher_;
  LineWriter writer_;
  DiffCounts counts_;
};

}  // namespace

DiffCounts DiffDatabases(DatabaseSource& old_source, DatabaseSource& new_source, OutputSink& out,
                         const DatabaseReader::Options& options) {
  const DatabaseLayout old_layout = DatabaseReader(old_source, options).layout();
  const DatabaseLayout new_layout = DatabaseReader(new_source, options).layout();
  if (old_layout != new_layout) {
    throw DatabaseReadError("cannot compare '" + old_source.name() + "', a " +
                            LayoutName(old_layout) + " database, with '" + new_source.name() +
                            "', a " + LayoutName(new_layout) + " database");
  }
  const DatabaseLayout layout = old_layout;
  std::vector<IndexEntry> olds = BuildIndex(old_source, options);
  PackedIndex news = BuildPackedIndex(new_source, options);
  SortByKey(olds);

  // Pairs: the k-th old record of a barcode with its k-th new one, where both
  // databases hold as many records of it. Old entries become {index, partner, state}.
  {
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < olds.size()) {
      const std::uint64_t key = olds[a].key();
      const std::size_t a_end = GroupEnd(olds, a);
      while (b < news.size() && news[b].key() < key) ++b;
      const std::size_t b_end = b < news.size() && news[b].key() == key ? GroupEnd(news, b) : b;
      const bool paired = a_end - a == b_end - b;
      for (std::size_t i = a; i < a_end; ++i) {
        const std::uint32_t index = olds[i].value;
        olds[i].key_low = index;
        olds[i].key_high = paired ? news[b + (i - a)].value : 0;
        olds[i].value = paired ? kPaired : kUnpaired;
      }
      a = a_end;
      b = b_end;
    }
  }
  // Into file order. (Sorted: moving each entry to the place of its index at once
  // would touch the memory at random, a cache miss an entry.)
  SortByLowWord(olds);
  // The old records in file order, each against its partner; the keys come back, the
  // value becomes the offset, flagged where the records differ.
  {
    DatabaseReader reader(old_source, options);
    RecordFetcher partners(new_source);
    DatabaseRecord record;
    while (reader.Next(record)) {
      const auto index = static_cast<std::size_t>(record.number - 1);
      if (index >= olds.size()) break;
      IndexEntry& entry = olds[index];
      const bool differs = entry.value == kPaired && partners.Fetch(entry.key_high) != record.text;
      entry.set_key(record.key);
      entry.value = static_cast<std::uint32_t>(record.offset) | (differs ? kFlag : 0);
    }
    if (reader.fault() || reader.records_read() != static_cast<std::int64_t>(olds.size())) {
      throw DatabaseReadError("cannot read '" + old_source.name() +
                              "': it changed while it was read");
    }
  }
  SortByKey(olds);

  DiffReport report(layout, old_source, new_source, out);
  std::size_t a = 0;
  std::size_t b = 0;
  while (a < olds.size() || b < news.size()) {
    const bool take_old = a < olds.size() && (b == news.size() || olds[a].key() <= news[b].key());
    const bool take_new = b < news.size() && (a == olds.size() || news[b].key() <= olds[a].key());
    const std::size_t a_end = take_old ? GroupEnd(olds, a) : a;
    const std::size_t b_end = take_new ? GroupEnd(news, b) : b;
    report.Group(olds, a, a_end, news, b, b_end);
    a = a_end;
    b = b_end;
  }
  return report.Finish();
}

}  // namespace corvane
