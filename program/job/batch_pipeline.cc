// The worker threads of a job and the parcels they are handed.
#include "program/job/batch_pipeline.h"

#include <algorithm>
#include <system_error>

#include "program/job/line_reader.h"
#include "program/layout/database_format.h"
#include "program/platform/job_error.h"

namespace corvane {

BatchPipeline::BatchPipeline(int workers, Work work, bool version3, char separator,
                             bool text_records, bool fast_lines)
    : work_(work),
      version3_(version3),
      separator_(separator),
      text_records_(text_records),
      fast_lines_(fast_lines) {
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

std::size_t BatchPipeline::WholeLinesEnd(std::string_view text, std::size_t from) {
  from = std::min(from, text.size());
  const std::string_view part = text.substr(from);
  const std::size_t lf = part.find_last_of('\n');
  if (lf != std::string_view::npos) return from + lf + 1;
  if (part.size() < 2) return 0;
  const std::size_t cr = part.find_last_of('\r', part.size() - 2);
  return cr == std::string_view::npos ? 0 : from + cr + 1;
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
  // The line at work, the working buffer of its fields and normalisation, a text
  // record.
  std::string line;
  std::string scratch;
  std::string text_record;
  // The ends of the prepared lines.
  std::vector<std::size_t> output_ends;
};

// The text record of a prepared line where the writer takes it so and the line is
// within the limit below which the writer would align it (it fails longer ones
// before aligning them): into buffers.text_record; false otherwise.
bool MakeTextRecord(const std::string& line, const LineVerdict& verdict, WorkerBuffers& buffers,
                    std::size_t& size) {
  if (verdict.rule != RejectionRule::kAccepted || !verdict.layout.key || line.empty()) {
    return false;
  }
  const std::string_view rest = std::string_view(line).substr(verdict.layout.separator);
  if (kTextRecordLead.size() + rest.size() > static_cast<std::size_t>(kMaxAlignedRecordSize)) {
    return false;
  }
  const std::size_t bound = TextRecordSizeBound(rest.size());
  if (buffers.text_record.size() < bound) buffers.text_record.resize(bound);
  size = TextRecordInto(rest, buffers.text_record.data());
  return true;
}

// Calls take(line, after) for each line of text, split as the line reader splits
// them: at CR LF, at a lone CR, at a lone LF; a last line without an end counts too.
// after is the offset in text that follows the line's end.
template <typename Take>
void ForEachLine(std::string_view text, Take take) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  while (p != end) {
    const char* line_end = FindLineEnd(p, end);
    const char* next = line_end;
    if (next != end) {
      ++next;
      if (*line_end == '\r' && next != end && *next == '\n') ++next;
    }
    take(std::string_view(p, static_cast<std::size_t>(line_end - p)),
         static_cast<std::size_t>(next - begin));
    p = next;
  }
}

void PrepareParcel(BatchPipeline::Parcel& parcel, bool version3, char separator, bool text_records,
                   WorkerBuffers& buffers) {
  parcel.output.clear();
  ReleaseIfLarger(parcel.output, kKeptOutputBytes);
  parcel.verdicts.clear();
  std::vector<std::size_t>& output_ends = buffers.output_ends;
  output_ends.clear();
  std::string& line = buffers.line;
  auto prepare = [&] {
    LineVerdict verdict = PrepareLine(line, version3, separator, buffers.scratch);
    std::size_t size = 0;
    if (text_records && MakeTextRecord(line, verdict, buffers, size)) {
      verdict.text_record = true;
      parcel.output.append(buffers.text_record.data(), size);
    } else {
      parcel.output += line;
    }
    parcel.verdicts.push_back(verdict);
    output_ends.push_back(parcel.output.size());
  };
  if (parcel.split_lines) {
    parcel.line_positions.clear();
    parcel.keys.clear();
    ForEachLine(parcel.input, [&](std::string_view text, std::size_t after) {
      line.assign(text);
      prepare();
      parcel.line_positions.push_back(parcel.input_start + static_cast<std::int64_t>(after));
      parcel.keys.push_back(parcel.verdicts.back().layout.key.value_or(0));
    });
    if (parcel.last_line_end >= 0 && !parcel.line_positions.empty()) {
      parcel.line_positions.back() = parcel.last_line_end;
    }
  } else {
    std::size_t start = 0;
    for (const std::size_t end : parcel.input_ends) {
      line.assign(parcel.input, start, end - start);
      start = end;
      prepare();
    }
  }
  ReleaseIfLarger(line, kKeptLineBytes);
  ReleaseIfLarger(buffers.scratch, kKeptLineBytes);
  ReleaseIfLarger(buffers.text_record, kKeptLineBytes);
  // Viewed only now: the output buffer may have moved while it grew.
  parcel.lines.clear();
  std::size_t start = 0;
  for (const std::size_t end : output_ends) {
    parcel.lines.emplace_back(parcel.output.data() + start, end - start);
    start = end;
  }
}

std::int64_t CountParcel(const std::string& text, bool version3, char separator,
                         WorkerBuffers& buffers) {
  std::int64_t accepted = 0;
  ForEachLine(text, [&](std::string_view text_line, std::size_t) {
    if (IsAcceptedLine(text_line, version3, separator, buffers.line, buffers.scratch)) ++accepted;
  });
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
        PrepareParcel(slot.parcel, version3_, separator_, text_records_, buffers);
      } else {
        slot.parcel.accepted = CountParcel(slot.parcel.input, version3_, separator_, buffers);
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
