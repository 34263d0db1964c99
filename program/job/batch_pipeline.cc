// The worker threads of a job and the parcels they are handed.
#include "program/job/batch_pipeline.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "program/layout/database_format.h"
#include "program/platform/job_error.h"
#include "program/records/plain_line.h"
#include "program/records/quoted_fields.h"

namespace corvane {

BatchPipeline::BatchPipeline(int workers, Work work, bool version3, char separator,
                             bool text_records, bool fast_lines, const FramingLimits& framing)
    : work_(work), rules_{version3, separator, text_records, fast_lines, framing} {
  workers = std::max(workers, 1);
  // One parcel in each worker's hands and a few filled and waiting (two a worker
  // while they are few, three in all beyond): the job's thread writes the oldest while
  // the workers prepare the rest. Each takes about a MiB, so eight workers stay well
  // within 32 MiB.
  const auto count = static_cast<std::size_t>(workers);
  slots_.resize(count + std::min<std::size_t>(count + 1, 3));
  workers_.reserve(static_cast<std::size_t>(workers));
  for (int i = 0; i < workers; ++i) {
    try {
      workers_.emplace_back([this] { RunWorker(); });
    } catch (const std::system_error& error) {
      // Those that started do the work; without any, the job cannot go on.
      if (workers_.empty()) {
        throw JobError(std::string("cannot start the job's worker threads: ") + error.what());
      }
      break;
    }
  }
}

BatchPipeline::~BatchPipeline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

BatchPipeline::Parcel* BatchPipeline::Free() {
  if (submitted_ - released_ == slots_.size()) return nullptr;
  return &slots_[submitted_ % slots_.size()].parcel;
}

void BatchPipeline::Submit() {
  {
    std::lock_guard lock(mutex_);
    ++submitted_;
  }
  work_ready_.notify_one();
}

BatchPipeline::Parcel& BatchPipeline::Oldest() {
  Slot& slot = slots_[released_ % slots_.size()];
  {
    std::unique_lock lock(mutex_);
    parcel_done_.wait(lock, [&] { return slot.done; });
  }
  if (slot.error) std::rethrow_exception(slot.error);
  return slot.parcel;
}

void BatchPipeline::Release() {
  Slot& slot = slots_[released_ % slots_.size()];
  {
    std::lock_guard lock(mutex_);
    slot.done = false;
  }
  slot.error = nullptr;
  ++released_;
}

namespace {

// The room a worker's buffer of one line keeps from parcel to parcel, and the room of a
// parcel's output: more, which only long lines take, is given back after the parcel.
constexpr std::size_t kKeptLineBytes = std::size_t{256} << 10;
constexpr std::size_t kKeptOutputBytes = std::size_t{2} << 20;

void ReleaseIfLarger(std::string& buffer, std::size_t kept) {
  if (buffer.capacity() > kept) std::string().swap(buffer);
}

// The buffers a worker keeps from parcel to parcel.
struct WorkerBuffers {
  // The line at work, and the working buffer of its fields and normalisation.
  std::string line;
  std::string scratch;
  // The lines of a block whose first pass verdict the scan cannot tell, and its
  // records over several lines.
  std::vector<std::string_view> unknown;
  std::vector<std::string_view> over_lines;
};

// Whether a prepared line goes to the writer as its text record: where the writer
// takes it so and the line is within the limit below which the writer would align it
// (it fails longer ones before aligning them).
bool IsTextRecord(const std::string& line, const LineVerdict& verdict) {
  return verdict.rule == RejectionRule::kAccepted && verdict.layout.key && !line.empty() &&
         RecordSizeFits(kTextRecordLead.size() + line.size() - verdict.layout.separator);
}

// The output of a parcel as it is made: written into parcel.output, which only grows
// (a resize would clear what it adds, for every parcel), up to size().
class ParcelOutput {
 public:
  explicit ParcelOutput(std::string& buffer) : buffer_(buffer) {}
  std::size_t size() const { return size_; }
  // Room for count more bytes, where the next output goes.
  char* Room(std::size_t count) {
    if (buffer_.size() - size_ < count) {
      buffer_.resize(std::max(size_ + count, std::max<std::size_t>(2 * buffer_.size(), 64 << 10)));
    }
    return buffer_.data() + size_;
  }
  void Advance(std::size_t count) { size_ += count; }
  void Append(const char* bytes, std::size_t count) {
    std::memcpy(Room(count), bytes, count);
    size_ += count;
  }
  const char* data() const { return buffer_.data(); }

 private:
  std::string& buffer_;
  std::size_t size_ = 0;
};

void PrepareParcel(BatchPipeline::Parcel& parcel, const PipelineRules& rules,
                   WorkerBuffers& buffers) {
  ReleaseIfLarger(parcel.output, kKeptOutputBytes);
  ParcelOutput output(parcel.output);
  parcel.record_ends.clear();
  parcel.keys.clear();
  parcel.line_ends.clear();
  parcel.others.clear();
  std::string& line = buffers.line;
  const bool version3 = rules.version3;
  // A line's prepared text is in output: where it is no accepted record that goes in a
  // run (a text record, or a version 1 record line), its verdict goes with the others.
  // Inlined: every line ends here, and as a call it cost as much as its work.
  auto end_line = [&](const LineVerdict& verdict) __attribute__((always_inline)) {
    const bool in_run =
        verdict.text_record || (!version3 && verdict.rule == RejectionRule::kAccepted);
    if (!in_run) parcel.others.push_back({parcel.record_ends.size(), verdict});
    parcel.record_ends.push_back(static_cast<std::uint32_t>(output.size()));
    parcel.keys.push_back(verdict.layout.key.value_or(0));
  };
  // The prepared line, as its text record where the writer takes it so.
  auto put = [&](LineVerdict verdict) {
    if (rules.text_records && IsTextRecord(line, verdict)) {
      verdict.text_record = true;
      const std::size_t size = line.size();
      line.append(kAlignmentSlack, '\0');
      const std::string_view rest =
          std::string_view(line).substr(verdict.layout.separator, size - verdict.layout.separator);
      char* const out = output.Room(TextRecordSizeBound(rest.size()) + kAlignmentSlack);
      output.Advance(TextRecordIntoWithSlack(rest, out));
    } else {
      output.Append(line.data(), line.size());
    }
    end_line(verdict);
  };
  // one_line: the record is the line the scan ended, which need not be looked at for
  // line ends again.
  auto prepare = [&](char separator, bool one_line) {
    put(one_line ? PrepareOneLine(line, version3, separator, buffers.scratch)
                 : PrepareLine(line, version3, separator, buffers.scratch));
  };
  const std::string_view input = parcel.input;
  // The scan of a line tells most lines' verdicts and which steps of their
  // preparation would change nothing; the other lines are prepared in full.
  const bool fast = rules.fast_lines && rules.separator == kRecordSeparator;
  // A plain line's record is the line and a CR: where the input has that CR, the
  // record is made straight from the input.
  auto put_plain = [&](std::string_view text, const LineScan& scan, LineVerdict verdict) {
    std::string_view record(text.data(), text.size() + 1);
    // The input's bytes after the line: its CR, and what the alignment may read.
    const auto after =
        static_cast<std::size_t>(input.data() + input.size() - text.data()) - text.size();
    if (after < 1 + kAlignmentSlack || record.back() != '\r') {
      line.assign(text);
      line += '\r';
      line.append(kAlignmentSlack, '\0');
      record = std::string_view(line).substr(0, text.size() + 1);
    }
    char* out = nullptr;
    std::size_t size = 0;
    if (version3 && rules.text_records) {
      verdict.text_record = true;
      const std::string_view rest = record.substr(verdict.layout.separator);
      out = output.Room(TextRecordSizeBound(rest.size()) + kAlignmentSlack);
      size = TextRecordIntoWithSlack(rest, out);
    } else {
      out = output.Room(record.size());
      std::memcpy(out, record.data(), record.size());
      size = record.size();
    }
    if (scan.high) RewriteSingleBytes(out, size);
    output.Advance(size);
    end_line(verdict);
  };
  const RecordFraming framing(rules.separator, rules.framing);
  for (std::size_t at = 0; at < input.size();) {
    const LineScan scan = ScanLine(input.substr(at));
    if (scan.odd) {
      // A '"' may open a quoted field that goes on over the line's end: such a record
      // takes the full preparation.
      const RecordSpan span = *framing.RecordFrom(input, at, at + scan.size, false);
      if (span.end != at + scan.size) {
        line.assign(input, at, span.end - at);
        prepare(rules.separator, false);
        at = span.next;
        parcel.line_ends.push_back(static_cast<std::uint32_t>(at));
        continue;
      }
    }
    const std::string_view text = input.substr(at, scan.size);
    at = NextLineStart(input, at + scan.size);
    LineVerdict verdict;
    switch (fast ? PrepareScannedLine(text, scan, version3, line, buffers.scratch, &verdict.layout)
                 : ScannedLine::kFull) {
      case ScannedLine::kFull:
        line.assign(text);
        prepare(rules.separator, true);
        break;
      case ScannedLine::kPrepared:
        put(verdict);
        break;
      case ScannedLine::kPlain:
        put_plain(text, scan, verdict);
        break;
    }
    parcel.line_ends.push_back(static_cast<std::uint32_t>(at));
  }
  ReleaseIfLarger(line, kKeptLineBytes);
  ReleaseIfLarger(buffers.scratch, kKeptLineBytes);
}

std::int64_t CountParcel(const std::string& text, const PipelineRules& rules,
                         WorkerBuffers& buffers) {
  std::int64_t accepted = 0;
  const RecordFraming framing(rules.separator, rules.framing);
  if (!rules.fast_lines || rules.separator != kRecordSeparator) {
    framing.ForEachRecord(text, [&](std::string_view text_line, std::size_t) {
      if (IsAcceptedLine(text_line, rules.version3, rules.separator, buffers.line,
                         buffers.scratch)) {
        ++accepted;
      }
    });
    return accepted;
  }
  // Most lines are told from their bytes as read; the others are made record lines
  // first, as the job will make them.
  std::vector<std::string_view>& unknown = buffers.unknown;
  std::vector<std::string_view>& over_lines = buffers.over_lines;
  unknown.clear();
  over_lines.clear();
  accepted = CountQuickVerdicts(text, rules.version3, framing, unknown, over_lines);
  for (const std::string_view line : unknown) {
    if (IsAcceptedOneLine(line, rules.version3, rules.separator, buffers.line, buffers.scratch)) {
      ++accepted;
    }
  }
  for (const std::string_view record : over_lines) {
    if (IsAcceptedLine(record, rules.version3, rules.separator, buffers.line, buffers.scratch)) {
      ++accepted;
    }
  }
  return accepted;
}

}  // namespace

void BatchPipeline::RunWorker() {
  WorkerBuffers buffers;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [&] { return stopping_ || taken_ < submitted_; });
    if (stopping_) return;
    Slot& slot = slots_[taken_++ % slots_.size()];
    lock.unlock();
    try {
      if (work_ == Work::kPrepare) {
        PrepareParcel(slot.parcel, rules_, buffers);
      } else {
        slot.parcel.accepted = CountParcel(slot.parcel.input, rules_, buffers);
        ReleaseIfLarger(buffers.line, kKeptLineBytes);
        ReleaseIfLarger(buffers.scratch, kKeptLineBytes);
      }
    } catch (...) {
      slot.error = std::current_exception();
    }
    lock.lock();
    slot.done = true;
    parcel_done_.notify_all();
  }
}

}  // namespace corvane
