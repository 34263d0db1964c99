// The commands of corvane-db. diff and stats index the barcodes in 12 bytes a record:
// the key and a 32-bit offset or record index, sorted; every record text they need
// beyond that is read from the file again, in file order where it can be.
#include "program/database/database_commands.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "program/database/database_format.h"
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
template <typename Digit, typename Less>
void RadixSort(IndexEntry* first, IndexEntry* last, int level, const Digit& digit,
               const Less& less) {
  constexpr std::ptrdiff_t kSmall = 64;
  while (last - first > kSmall && level >= 0) {
    std::size_t counts[256] = {};
    for (const IndexEntry* e = first; e != last; ++e) ++counts[digit(*e, level)];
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
        IndexEntry entry = first[next[b]];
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

enum class IndexValue { kOffset, kRecordIndex };

// Reads the database through, checking it, and indexes every record by its key with
// its offset or its index. version 3 knows the count from its header; version 1 is
// read twice, first to count. observe sees every record of the checking pass.
std::vector<IndexEntry> BuildIndex(DatabaseSource& source, const DatabaseReader::Options& options,
                                   IndexValue value,
                                   const std::function<void(const DatabaseRecord&)>& observe,
                                   DatabaseLayout* layout, std::vector<DatabaseSection>* sections) {
  std::vector<IndexEntry> entries;
  DatabaseReader reader(source, options);
  *layout = reader.layout();
  if (reader.layout() == DatabaseLayout::kVersion1 && source.size() > kValueMask) {
    throw DatabaseReadError("cannot index '" + source.name() +
                            "': version 1 databases of 2 GiB or more are beyond this program");
  }
  const bool counted = reader.layout() == DatabaseLayout::kVersion3;
  DatabaseRecord record;
  const auto add = [&](const DatabaseRecord& r) {
    IndexEntry entry;
    entry.set_key(r.key);
    entry.value = value == IndexValue::kOffset ? static_cast<std::uint32_t>(r.offset)
                                               : static_cast<std::uint32_t>(r.number - 1);
    entries.push_back(entry);
  };
  bool first = true;
  while (reader.Next(record)) {
    if (first && counted)
      entries.reserve(static_cast<std::size_t>(reader.announced_record_count()));
    first = false;
    if (observe) observe(record);
    if (counted) add(record);
  }
  if (reader.fault()) ThrowFault(reader);
  *sections = reader.Sections();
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
std::size_t GroupEnd(const std::vector<IndexEntry>& entries, std::size_t begin) {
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
  DatabaseReader reader(source);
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
  DatabaseReader reader(source);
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
  DatabaseReader reader(source);
  LineWriter writer(out);
  GetResult result;
  result.layout = reader.layout();
  std::uint64_t key = 0;
  std::string_view wanted;
  if (reader.layout() == DatabaseLayout::kVersion3) {
    result.barcode_possible = ParseBarcodeKey(barcode, &key);
  } else {
    wanted = Version1Barcode(barcode);
  }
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

// The distinct barcodes of the version 1 records at the offsets of a run of index
// entries that share a hashed key, each with its number of records.
std::vector<std::pair<std::string, std::int64_t>> CountBarcodes(
    RecordFetcher& fetcher, const std::vector<IndexEntry>& entries, std::size_t begin,
    std::size_t end) {
  std::vector<std::pair<std::string, std::int64_t>> counts;
  for (std::size_t i = begin; i < end; ++i) {
    const std::string_view barcode = Version1Barcode(fetcher.Fetch(entries[i].value & kValueMask));
    auto found = std::find_if(counts.begin(), counts.end(),
                              [&](const auto& count) { return count.first == barcode; });
    if (found == counts.end()) {
      counts.emplace_back(std::string(barcode), 1);
    } else {
      ++found->second;
    }
  }
  return counts;
}

}  // namespace

DatabaseStatistics ReadStatistics(DatabaseSource& source, const DatabaseReader::Options& options) {
  DatabaseStatistics statistics;
  statistics.size = source.size();
  const auto observe = [&](const DatabaseRecord& record) {
    ++statistics.records;
    const auto length = static_cast<std::int64_t>(record.text.size());
    if (length > statistics.longest_record) {
      statistics.longest_record = length;
      statistics.longest_record_number = record.number;
    }
  };
  std::vector<IndexEntry> entries = BuildIndex(source, options, IndexValue::kOffset, observe,
                                               &statistics.layout, &statistics.sections);
  SortByKey(entries);
  RecordFetcher fetcher(source);
  for (std::size_t begin = 0; begin < entries.size();) {
    const std::size_t end = GroupEnd(entries, begin);
    if (end - begin > 1 && IsHashedBarcodeKey(entries[begin].key()) &&
        statistics.layout == DatabaseLayout::kVersion1) {
      for (const auto& count : CountBarcodes(fetcher, entries, begin, end)) {
        ++statistics.distinct_barcodes;
        if (count.second > 1) ++statistics.repeated_barcodes;
      }
    } else {
      ++statistics.distinct_barcodes;
      if (end - begin > 1) ++statistics.repeated_barcodes;
    }
    begin = end;
  }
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
             const std::vector<IndexEntry>& news, std::size_t b, std::size_t b_end) {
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
                   const std::vector<IndexEntry>& news, std::size_t b, std::size_t b_end) {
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
      const auto next = [&](const std::vector<IndexEntry>& entries, std::size_t i, std::size_t end,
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
  DatabaseLayout ignored_layout;
  std::vector<DatabaseSection> ignored_sections;
  std::vector<IndexEntry> olds = BuildIndex(old_source, options, IndexValue::kRecordIndex, {},
                                            &ignored_layout, &ignored_sections);
  std::vector<IndexEntry> news =
      BuildIndex(new_source, options, IndexValue::kOffset, {}, &ignored_layout, &ignored_sections);
  SortByKey(olds);
  SortByKey(news);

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
