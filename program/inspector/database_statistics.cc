// stats: the layout, the records, the longest one and the sections, read while the
// file is checked; then the barcodes counted in bounded memory, in passes over the
// keys.
#include "program/inspector/database_statistics.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "program/inspector/command_fault.h"
#include "program/inspector/key_passes.h"
#include "program/platform/program_environment.h"

namespace corvane {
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

}  // namespace corvane
