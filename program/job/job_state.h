// The state of a job: what the form keeps from job to job (JobState), and what a
// running job keeps for its batches (BatchState, the job's own).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "program/records/rejected_lines.h"

namespace corvane {

inline constexpr int kBatchCapacity = 1024;
// The room a batch slot keeps from line to line: more is given back (ReleaseLargeSlots).
inline constexpr std::size_t kKeptSlotCapacity = std::size_t{4} << 10;

// Where a batch's line came from when the job reads a spreadsheet's sheet: the row,
// whose number the log gives as the record's, and whether its barcode cell was a
// number of more than 15 significant digits (rejected: the digits beyond are lost).
struct SheetLineOrigin {
  std::int64_t row = 0;
  bool rounded_barcode = false;
};

// Slots 0 to upper_bound(); slot 0 is never used. The strings keep their capacity
// from batch to batch, so filling a batch allocates nothing once the job is warm.
class BatchSlots {
 public:
  BatchSlots() : slots_(kBatchCapacity + 1) {}
  int upper_bound() const { return upper_bound_; }
  // Cuts the array back to slots 0..n (or grows it up to the capacity); contents of
  // the slots kept stay as they are.
  void set_upper_bound(int n) { upper_bound_ = n; }
  std::string& operator[](int i) { return slots_[static_cast<std::size_t>(i)]; }
  const std::string& operator[](int i) const { return slots_[static_cast<std::size_t>(i)]; }
  // Slots 1..upper_bound that grew beyond kKeptSlotCapacity give their room back, so
  // that a few long lines do not keep their memory for the rest of the job.
  void ReleaseLargeSlots() {
    for (int i = 1; i <= upper_bound_; ++i) {
      std::string& slot = slots_[static_cast<std::size_t>(i)];
      if (slot.capacity() > kKeptSlotCapacity) std::string().swap(slot);
    }
  }
  // All slots 0..capacity emptied, upper bound = capacity, no origins.
  void Reset() {
    for (auto& s : slots_) s.clear();
    origins_.clear();
    upper_bound_ = kBatchCapacity;
  }
  // The origin of each slot's line when the lines are a sheet's rows (slots 0 to
  // capacity); empty when they are lines of text, numbered by their count.
  std::vector<SheetLineOrigin>& origins() { return origins_; }
  const std::vector<SheetLineOrigin>& origins() const { return origins_; }

 private:
  std::vector<std::string> slots_;
  std::vector<SheetLineOrigin> origins_;
  int upper_bound_ = kBatchCapacity;
};

// The options of a job, read from the window once when it starts (the separator from
// the input): the window may change its check boxes while the job is still finishing,
// and every part of one job must follow the same rules.
struct JobOptions {
  // chkVer2: a version 3 database; a version 1 database otherwise.
  bool version3 = true;
  // chkEncrypt.
  bool encrypt = false;
  // The separator the input's fields are read with: ';', ',' or '\t', chosen by the job
  // from the input's first lines when it starts (what a request gives is not read).
  char separator = ';';
};

// What a running job keeps for its batches: its options, the batch's lines and its
// counts. The job owns it; the batch processing updates it.
struct BatchState {
  BatchSlots BatchLines;
  // The job's options.
  JobOptions Options;
  // Lines counted and lines rejected in the job. 64-bit: a job may count and reject
  // more lines than the window's original 16-bit counter held.
  std::int64_t RecordCount = 0;
  std::int64_t ErrorCount = 0;
  // The lines rejected while no record has been accepted yet.
  RejectedLineTally RejectedLines;
};

// What the form keeps between jobs.
struct JobState {
  // Input path for the next job; empty at load and after every start attempt.
  std::string CommandFile;
  // Folder of the last job's input path up to and including its last separator, or
  // empty.
  std::string WorkFolder;
};

}  // namespace corvane
