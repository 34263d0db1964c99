// Parcels of input (lines, or a block of whole lines as read) prepared on worker threads
// while the job's thread reads the input and writes what they made, in input order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "program/job/job_state.h"
#include "program/job/line_reader.h"
#include "program/job/process_batch.h"
#include "program/records/record_framing.h"

namespace corvane {

// The rules a pipeline's workers prepare lines by (BatchPipeline's constructor).
struct PipelineRules {
  bool version3 = true;
  char separator = ';';
  bool text_records = false;
  bool fast_lines = true;
  FramingLimits framing{};
};

class BatchPipeline {
 public:
  enum class Work {
    // PrepareLine on every line: the parcel is then ready for CommitLines.
    kPrepare,
    // Parcel::input holds a block of whole records (LineReader::TakeRecords);
    // Parcel::accepted becomes the number of them that IsAcceptedLine accepts.
    kCount,
  };

  // What a worker is handed: a parcel. The lines lie back to back in one buffer, not in a
  // string each: a worker then reads and writes memory that the hardware fetches
  // ahead, where strings scattered over the heap would have it wait for every line
  // that another core wrote.
  struct Parcel {
    // Filled by the job's thread: a block of whole records (LineReader::TakeRecords),
    // which lies in the input where block says, and whether the input ended with it.
    // The worker splits it into records (RecordFraming).
    std::string input;
    bool last = false;
    RecordBlock block;
    // kPrepare: each line prepared (PrepareLine, or made straight from the input), the
    // lines back to back in output, each ending at its record_ends entry, with its
    // barcode's key (0 where it has none) and where the next record starts in input. Most lines are
    // accepted records that go to the writer in runs: version 3 text records
    // (LineVerdict::text_record), version 1 record lines. The verdicts of the others are in others,
    // in input order.
    struct OtherLine {
      std::size_t index = 0;
      LineVerdict verdict;
    };
    std::string output;
    std::vector<std::uint32_t> record_ends;
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> line_ends;
    std::vector<OtherLine> others;
    // The prepared text of line i, and of the lines [first, first + count) together.
    std::string_view Line(std::size_t i) const { return Lines(i, 1); }
    std::string_view Lines(std::size_t first, std::size_t count) const {
      const std::size_t start = first == 0 ? 0 : record_ends[first - 1];
      return std::string_view(output).substr(start, record_ends[first + count - 1] - start);
    }
    // The input position after line i's end.
    std::int64_t Position(std::size_t i) const { return block.Position(line_ends[i]); }
    // kCount: the lines of input that IsAcceptedLine accepts.
    std::int64_t accepted = 0;
  };

  // Starts workers threads (at least one) that do work by the rules of version3 on
  // lines whose fields are separated by separator. With text_records, an accepted version 3 record
  // comes out as its text record (LineVerdict::text_record) wherever its writer would take it so.
  // With fast_lines, plain lines take the fast way
  // (JobTuning::fast_lines). Records end where framing says (a file read with
  // separator).
  BatchPipeline(int workers, Work work, bool version3, char separator, bool text_records = false,
                bool fast_lines = true, const FramingLimits& framing = FramingLimits());
  // Lets each worker finish the parcel in its hands and joins them; parcels not
  // handed back are dropped.
  ~BatchPipeline();
  BatchPipeline(const BatchPipeline&) = delete;
  BatchPipeline& operator=(const BatchPipeline&) = delete;

  // The parcels there are, in the workers' hands, waiting or free.
  std::size_t capacity() const { return slots_.size(); }
  // The parcel to fill next, or nullptr while every parcel is in the workers' hands or
  // waits to be handed back. Filled, it goes to the workers with Submit().
  Parcel* Free();
  void Submit();
  // True while a submitted parcel has not been released.
  bool Pending() const { return released_ < submitted_; }
  // Waits for the oldest submitted parcel to be done and returns it; rethrows what its
  // worker threw. REQUIRES: Pending().
  Parcel& Oldest();
  // The oldest parcel is used up: it can be filled again.
  void Release();

 private:
  struct Slot {
    Parcel parcel;
    bool done = false;
    std::exception_ptr error;
  };
  void RunWorker();

  const Work work_;
  const PipelineRules rules_;
  std::vector<Slot> slots_;
  // Parcels numbered from 0 in input order; parcel n sits in slot n % slots_.size().
  std::uint64_t submitted_ = 0;
  std::uint64_t taken_ = 0;  // guarded by mutex_
  std::uint64_t released_ = 0;
  bool stopping_ = false;  // guarded by mutex_
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable parcel_done_;
  std::vector<std::thread> workers_;
};

}  // namespace corvane
