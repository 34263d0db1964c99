// The worker threads of a job's batches.
#include "program/job/batch_pipeline.h"

#include <algorithm>

namespace corvane {

BatchPipeline::BatchPipeline(int workers, Work work, bool version3)
    : work_(work), version3_(version3) {
  workers = std::max(workers, 1);
  // Two batches a worker: one in its hands, one filled and waiting; the job's thread
  // commits the oldest while the workers prepare the rest.
  slots_.resize(static_cast<std::size_t>(workers) * 2 + 1);
  workers_.reserve(static_cast<std::size_t>(workers));
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { RunWorker(); });
}

BatchPipeline::~BatchPipeline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

BatchPipeline::Batch* BatchPipeline::Free() {
  if (submitted_ - released_ == slots_.size()) return nullptr;
  return &slots_[submitted_ % slots_.size()].batch;
}

void BatchPipeline::Submit() {
  {
    std::lock_guard lock(mutex_);
    ++submitted_;
  }
  work_ready_.notify_one();
}

BatchPipeline::Batch& BatchPipeline::Oldest() {
  Slot& slot = slots_[released_ % slots_.size()];
  {
    std::unique_lock lock(mutex_);
    batch_done_.wait(lock, [&] { return slot.done; });
  }
  if (slot.error) std::rethrow_exception(slot.error);
  return slot.batch;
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

void BatchPipeline::RunWorker() {
  // The normalisation's working buffer, kept from batch to batch.
  std::string scratch;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [&] { return stopping_ || taken_ < submitted_; });
    if (stopping_) return;
    Slot& slot = slots_[taken_++ % slots_.size()];
    lock.unlock();
    try {
      if (work_ == Work::kPrepare) {
        PrepareBatch(slot.batch.lines, version3_, slot.batch.verdicts, scratch);
      } else {
        slot.batch.accepted = CountAcceptedLines(slot.batch.lines, version3_);
      }
    } catch (...) {
      slot.error = std::current_exception();
    }
    lock.lock();
    slot.done = true;
    batch_done_.notify_all();
  }
}

}  // namespace corvane
