// Batches of input lines prepared on worker threads while the job's thread reads the
// input and writes what they made, in input order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "program/job/job_state.h"
#include "program/job/process_batch.h"

namespace corvane {

class BatchPipeline {
 public:
  enum class Work {
    // PrepareBatch: the batch is then ready for CommitBatch.
    kPrepare,
    // CountAcceptedLines into Batch::accepted.
    kCount,
  };

  struct Batch {
    BatchSlots lines;
    std::vector<LineVerdict> verdicts;
    std::int64_t accepted = 0;
    // Set by the job's thread when it fills the batch: the reader's position after
    // it, and whether the input ended with it.
    std::int64_t input_position = 0;
    bool last = false;
  };

  // Starts workers threads (at least one) that do work by the rules of version3.
  BatchPipeline(int workers, Work work, bool version3);
  // Lets each worker finish the batch in its hands and joins them; batches not
  // handed back are dropped.
  ~BatchPipeline();
  BatchPipeline(const BatchPipeline&) = delete;
  BatchPipeline& operator=(const BatchPipeline&) = delete;

  // The batch to fill next, or nullptr while every batch is in the workers' hands or
  // waits to be handed back. Filled, it goes to the workers with Submit().
  Batch* Free();
  void Submit();
  // True while a submitted batch has not been released.
  bool Pending() const { return released_ < submitted_; }
  // Waits for the oldest submitted batch to be done and returns it; rethrows what its
  // worker threw. REQUIRES: Pending().
  Batch& Oldest();
  // The oldest batch is used up: it can be filled again.
  void Release();

 private:
  struct Slot {
    Batch batch;
    bool done = false;
    std::exception_ptr error;
  };
  void RunWorker();

  const Work work_;
  const bool version3_;
  std::vector<Slot> slots_;
  // Batches numbered from 0 in input order; batch n sits in slot n % slots_.size().
  std::uint64_t submitted_ = 0;
  std::uint64_t taken_ = 0;  // guarded by mutex_
  std::uint64_t released_ = 0;
  bool stopping_ = false;  // guarded by mutex_
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable batch_done_;
  std::vector<std::thread> workers_;
};

}  // namespace corvane
