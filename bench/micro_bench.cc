// Micro benchmark of the record pipeline: the one-pass normalisation against the
// literal 77-pass form, and ProcessBatch as a whole on realistic product lines.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "program/builders/record_writer.h"
#include "program/job/form_view.h"
#include "program/job/job_log.h"
#include "program/job/job_state.h"
#include "program/job/process_batch.h"
#include "program/platform/locale_format.h"
#include "program/records/normalise_text.h"
#include "tests/support/normalise_reference.h"
#include "tests/support/quiet_form_view.h"

namespace corvane {
namespace {

// Words of product descriptions, plain ones and ones the normalisation rewrites:
// Windows-1252 letters, fractions, the degree sign, quotes, brackets, dashes, code
// tokens.
const std::vector<std::string_view> kPlainWords = {
    "Milk",  "Organic",   "Whole", "Bread", "Coffee",  "Tea",    "Green", "Apple",
    "Juice", "Box",       "Red",   "Large", "Pack",    "Soap",   "Dark",  "Cheese",
    "Sauce", "Tomato",    "Rice",  "Pasta", "Chicken", "Soup",   "Water", "Sparkling",
    "Bulbs", "Batteries", "AA",    "Paper", "Towels",  "Family", "Size",  "12 oz",
    "500 g", "1 L",       "x6",    "Fresh", "Frozen",  "Salted", "Mild",  "Extra",
};
const std::vector<std::string_view> kSpecialWords = {
    "Cr\xE8me",
    "Caf\xE9",
    "Br\xFBl\xE9"
    "e",
    "M\xFC"
    "sli",
    "Jalape\xF1o",
    "Entr\xE9"
    "e",
    "Fa\xE7"
    "ade",
    "\xC9"
    "clair",
    "1/2 gal",
    "3/4 lb",
    "2-1/4\"",
    "350\xB0",
    "[Sale]",
    "_N01",
    "Acme\x99",
    "Tom\x92s",
    "-",
    "\x93"
    "Best\x94",
};

std::string Ean13(std::mt19937& random) {
  std::uniform_int_distribution<int> digit(0, 9);
  std::string code;
  int sum = 0;
  for (int i = 0; i < 12; ++i) {
    const int d = digit(random);
    sum += (i % 2 == 0) ? d : 3 * d;
    code += static_cast<char>('0' + d);
  }
  code += static_cast<char>('0' + (10 - sum % 10) % 10);
  return code;
}

// Product lines: an EAN-13 barcode, a description of 2 to 8 words, sometimes a price.
// special_per_thousand words come from the special list; bad_per_thousand lines are
// malformed (non-numeric barcode or no description).
std::vector<std::string> ProductLines(std::size_t count, int special_per_thousand,
                                      int bad_per_thousand) {
  std::mt19937 random(4006381);
  std::uniform_int_distribution<std::size_t> plain(0, kPlainWords.size() - 1);
  std::uniform_int_distribution<std::size_t> special(0, kSpecialWords.size() - 1);
  std::uniform_int_distribution<int> words(2, 8);
  std::uniform_int_distribution<int> per_thousand(0, 999);
  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = Ean13(random) + ";";
    const int n = words(random);
    for (int w = 0; w < n; ++w) {
      if (w > 0) line += ' ';
      line += per_thousand(random) < special_per_thousand ? kSpecialWords[special(random)]
                                                          : kPlainWords[plain(random)];
    }
    if (per_thousand(random) < 300) {
      line += ';';
      line += std::to_string(per_thousand(random));
      line += ".99";
    }
    if (per_thousand(random) < bad_per_thousand) {
      // A letter in the barcode, or nothing behind the separator.
      if (i % 2 == 0) {
        line[2] = 'a';
      } else {
        line.resize(14);
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::int64_t TotalBytes(const std::vector<std::string>& lines) {
  std::int64_t total = 0;
  for (const std::string& line : lines) total += static_cast<std::int64_t>(line.size());
  return total;
}

// The argument of the benchmarks below: how many words in a thousand are special. 60
// is a realistic mix (about one line in four rewritten beyond its brackets); 350 is a
// dense one (almost every line).
void SpecialShares(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("special_per_mille")->Arg(60)->Arg(350);
}

// Both forms rewrite lines that are already in memory: the lines are restored from the
// originals with the timer paused, once per round of 4096 lines.
void BM_NormaliseOnePass(benchmark::State& state) {
  const std::vector<std::string> lines = ProductLines(4096, static_cast<int>(state.range(0)), 0);
  std::vector<std::string> work(lines.size());
  std::string scratch;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t k = 0; k < lines.size(); ++k) work[k].assign(lines[k]);
    state.ResumeTiming();
    for (std::string& line : work) {
      NormaliseRecordText(line, scratch);
      benchmark::DoNotOptimize(line.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes(lines));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_NormaliseOnePass)->Apply(SpecialShares);

void BM_NormaliseReference(benchmark::State& state) {
  const std::vector<std::string> lines = ProductLines(4096, static_cast<int>(state.range(0)), 0);
  std::vector<std::string> work(lines.size());
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t k = 0; k < lines.size(); ++k) work[k].assign(lines[k]);
    state.ResumeTiming();
    for (std::string& line : work) {
      std::string result = NormaliseRecordTextReference(std::move(line));
      benchmark::DoNotOptimize(result.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes(lines));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_NormaliseReference)->Apply(SpecialShares);

class DiscardingWriter : public RecordWriter {
 public:
  void WriteRecord(std::string_view record) override {
    written_ += record.size();
    benchmark::DoNotOptimize(written_);
  }

 private:
  std::size_t written_ = 0;
};

class StubWindow : public test_support::QuietFormView {
 public:
  void SetStatusText(const std::string& text) override { benchmark::DoNotOptimize(text.data()); }
};

// The UTF-8 form of a Windows-1252 line, for the bytes the word lists use.
std::string Utf8(std::string_view line) {
  std::string out;
  for (char c : line) {
    const auto b = static_cast<unsigned char>(c);
    char32_t code_point = b;
    if (b == 0x92) code_point = 0x2019;
    if (b == 0x93) code_point = 0x201C;
    if (b == 0x94) code_point = 0x201D;
    if (b == 0x99) code_point = 0x2122;
    if (code_point < 0x80) {
      out += c;
    } else if (code_point < 0x800) {
      out += static_cast<char>(0xC0 | (code_point >> 6));
      out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code_point >> 12));
      out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
  }
  return out;
}

// Batches of 1024 product lines, 1% of them malformed, through the whole pipeline of a
// version 3 job; the refill of the batch slots, the driver's part, is measured too.
void RunBatches(benchmark::State& state, const std::vector<std::string>& lines) {
  const std::string log_path = (std::filesystem::temp_directory_path() /
                                ("corvane-micro-bench-" + std::to_string(getpid()) + ".log"))
                                   .string();
  FixedLocale locale;
  JobLog log(locale);
  log.Create(corvane::SystemFileSystem(), log_path);
  DiscardingWriter writer;
  StubWindow window;
  BatchContext context{window, log, writer, locale};
  BatchState job;
  BatchProcessor processor;

  const int batches = static_cast<int>(lines.size()) / kBatchCapacity;
  std::int64_t bytes = 0;
  int batch = 0;
  for (auto _ : state) {
    const std::size_t first = static_cast<std::size_t>(batch) * kBatchCapacity;
    for (int i = 1; i <= kBatchCapacity; ++i) {
      const std::string& line = lines[first + static_cast<std::size_t>(i) - 1];
      job.BatchLines[i].assign(line);
      bytes += static_cast<std::int64_t>(line.size());
    }
    job.BatchLines.set_upper_bound(kBatchCapacity);
    benchmark::DoNotOptimize(processor.ProcessBatch(job, context));
    batch = (batch + 1) % batches;
  }
  log.Close();
  std::filesystem::remove(log_path);
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(state.iterations() * kBatchCapacity);
}

constexpr int kBenchBatches = 16;

void BM_ProcessBatch(benchmark::State& state) {
  RunBatches(state,
             ProductLines(kBenchBatches * kBatchCapacity, static_cast<int>(state.range(0)), 10));
}
BENCHMARK(BM_ProcessBatch)->Apply(SpecialShares);

// The same lines typed in UTF-8: each is converted to Windows-1252 first.
void BM_ProcessBatchUtf8(benchmark::State& state) {
  std::vector<std::string> lines =
      ProductLines(kBenchBatches * kBatchCapacity, static_cast<int>(state.range(0)), 10);
  for (std::string& line : lines) line = Utf8(line);
  RunBatches(state, lines);
}
BENCHMARK(BM_ProcessBatchUtf8)->Apply(SpecialShares);

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
