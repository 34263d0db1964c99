// The rows of a workbook's sheet as a job's lines.
#include "program/job/workbook_input.h"

#include <chrono>
#include <utility>

#include "program/records/validate_record.h"

namespace corvane {

namespace {

// A page is full at this many rows, or once its lines hold this many bytes.
constexpr std::size_t kPageRows = 1024;
constexpr std::size_t kPageBytes = std::size_t{512} << 10;
// Pages read ahead of the job.
constexpr std::size_t kPagesAhead = 3;
// How long the job waits for rows before it asks keep_going again (the window is served
// meanwhile).
constexpr std::chrono::milliseconds kWaitInterval{50};

}  // namespace

std::string SheetNote(const std::string& sheet_name) { return "Sheet: " + sheet_name; }

std::unique_ptr<WorkbookInput> WorkbookInput::Open(FileSystem& fs, const std::string& path,
                                                   std::function<bool()> keep_going,
                                                   bool read_ahead) {
  std::unique_ptr<WorkbookInput> input(new WorkbookInput());
  WorkbookInput& self = *input;
  self.keep_going_ = std::move(keep_going);
  self.reader_ = WorkbookReader::Open(fs, path, [&self] { return self.KeepGoing(); });
  if (!self.reader_) return nullptr;
  self.sheet_name_ = self.reader_->sheet_name();
  if (read_ahead) {
    self.reading_ahead_ = true;
    self.thread_ = std::thread([&self] { self.ReadAhead(); });
  }
  return input;
}

WorkbookInput::~WorkbookInput() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool WorkbookInput::KeepGoing() {
  if (reading_ahead_) return !stop_;
  return !keep_going_ || keep_going_();
}

bool WorkbookInput::FillPage(Page& page) {
  page.count = 0;
  std::size_t held = 0;
  bool more = true;
  // A fault comes after the rows read before it, as it would row by row.
  if (fault_) std::rethrow_exception(std::exchange(fault_, nullptr));
  while (page.count < kPageRows && held < kPageBytes) {
    try {
      more = reader_->NextRow(row_);
    } catch (...) {
      if (page.count == 0) throw;
      fault_ = std::current_exception();
      break;
    }
    if (!more) break;
    if (page.lines.size() == page.count) {
      page.lines.emplace_back();
      page.origins.emplace_back();
    }
    std::string& line = page.lines[page.count];
    line.clear();
    AppendRowLine(row_, line);
    // A row cut short is too long for any record, as its whole line would be.
    if (row_.overlong && line.size() <= kMaxLineLength) line.resize(kMaxLineLength + 1, ' ');
    SheetLineOrigin& origin = page.origins[page.count];
    origin.row = row_.number;
    // A barcode the spreadsheet rounded shows as a whole number; a fraction is no
    // barcode at all, and is rejected as any text would be.
    origin.rounded_barcode =
        !row_.cells.empty() && row_.cells.front().beyond_15_digits &&
        row_.cells.front().text.find_first_not_of("0123456789") == std::string::npos;
    held += line.size();
    ++page.count;
  }
  page.position = reader_->position();
  return more;
}

void WorkbookInput::ReadAhead() {
  for (;;) {
    Page page;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || full_.size() < kPagesAhead; });
      if (stop_) return;
      if (!free_.empty()) {
        page = std::move(free_.back());
        free_.pop_back();
      }
    }
    std::exception_ptr failure;
    bool last = false;
    try {
      last = !FillPage(page);
    } catch (...) {
      failure = std::current_exception();
      last = true;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (page.count > 0) full_.push_back(std::move(page));
      if (last) {
        reader_done_ = true;
        failure_ = std::move(failure);
      }
    }
    changed_.notify_all();
    if (last) return;
  }
}

bool WorkbookInput::NextPage() {
  if (next_ < current_.count) return true;
  if (at_end_) return false;
  if (!reading_ahead_) {
    if (reader_done_) {
      at_end_ = true;
      return false;
    }
    reader_done_ = !FillPage(current_);
    next_ = 0;
    position_ = current_.position;
    cancelled_ = reader_->cancelled();
    if (current_.count > 0) return true;
    at_end_ = true;
    return false;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // The lines taken from current_ went to the job's slots; their strings came back.
  if (current_.count > 0) free_.push_back(std::move(current_));
  current_ = Page();
  next_ = 0;
  while (full_.empty() && !reader_done_) {
    if (changed_.wait_for(lock, kWaitInterval, [this] { return !full_.empty() || reader_done_; })) {
      break;
    }
    lock.unlock();
    const bool keep_going = !keep_going_ || keep_going_();
    lock.lock();
    if (!keep_going) {
      stop_ = true;
      at_end_ = true;
      cancelled_ = true;
      changed_.notify_all();
      return false;
    }
  }
  if (full_.empty()) {
    at_end_ = true;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return false;
  }
  current_ = std::move(full_.front());
  full_.pop_front();
  position_ = current_.position;
  changed_.notify_all();
  return true;
}

bool WorkbookInput::AtEnd() { return !NextPage(); }

void WorkbookInput::FillBatch(BatchSlots& slots, int first_slot, int last_slot,
                              std::size_t part_bytes) {
  std::vector<SheetLineOrigin>& origins = slots.origins();
  if (origins.empty()) origins.resize(kBatchCapacity + 1);
  std::size_t held = 0;
  for (int i = first_slot; i <= last_slot; ++i) {
    if (!NextPage()) {
      slots.set_upper_bound(i - 1);
      return;
    }
    std::string& line = slots[i];
    std::swap(line, current_.lines[next_]);
    origins[static_cast<std::size_t>(i)] = current_.origins[next_];
    ++next_;
    held += line.size();
    if (held >= part_bytes) {
      slots.set_upper_bound(i);
      return;
    }
  }
  slots.set_upper_bound(last_slot);
}

}  // namespace corvane
