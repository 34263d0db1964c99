// diff: the old database indexed in 12 bytes a record (the key and a 32-bit record
// index), the new one in 10 (the key's low 48 bits and the offset, grouped by the top
// 16 bits), both sorted by key; every record text it needs beyond that is read from the
// file again, in file order where it can be.
#include "program/inspector/database_diff.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "program/inspector/diff_index.h"
#include "program/inspector/dump_line.h"
#include "program/inspector/record_fetcher.h"

namespace corvane {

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
  // entries carry IndexEntry::kFlag where their record differs from its partner's.
  void Group(const std::vector<IndexEntry>& olds, std::size_t a, std::size_t a_end,
             const PackedIndex& news, std::size_t b, std::size_t b_end) {
    const std::size_t old_count = a_end - a;
    const std::size_t new_count = b_end - b;
    bool flagged = false;
    for (std::size_t i = a; i < a_end; ++i)
      flagged = flagged || (olds[i].value & IndexEntry::kFlag) != 0;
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
    AppendDumpLine(layout_, entry.key(), fetcher.Fetch(entry.value & IndexEntry::kValueMask), false,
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
    for (std::size_t i = a; i < a_end; ++i)
      note(old_fetcher_.Fetch(olds[i].value & IndexEntry::kValueMask));
    for (std::size_t i = b; i < b_end; ++i)
      note(new_fetcher_.Fetch(news[i].value & IndexEntry::kValueMask));
    std::sort(barcodes.begin(), barcodes.end());
    for (const std::string& barcode : barcodes) {
      // The next entry from i on whose record has the barcode; its text is then the
      // fetcher's last.
      const auto next = [&](const auto& entries, std::size_t i, std::size_t end,
                            RecordFetcher& fetcher, std::string_view* text) {
        for (; i < end; ++i) {
          *text = fetcher.Fetch(entries[i].value & IndexEntry::kValueMask);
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
      entry.value = static_cast<std::uint32_t>(record.offset) | (differs ? IndexEntry::kFlag : 0);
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
