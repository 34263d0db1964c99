// A job's input when it is a spreadsheet workbook: the rows of its chosen sheet as the
// lines of a ';' text file with every cell quoted, each with the row it came from, so
// that they go through the rules of such a file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "program/job/job_state.h"
#include "program/platform/file_system.h"
#include "program/sheets/workbook_reader.h"

namespace corvane {

// Why a job refuses a workbook it would have to read from a pipe, after "cannot
// compile '<path>': ".
inline constexpr char kWorkbookPipeReason[] =
    "it is a spreadsheet, which is read from a file, not from a pipe: save it as a file "
    "and compile that";

// The console's line and the log's line that name the sheet read.
std::string SheetNote(const std::string& sheet_name);

class WorkbookInput {
 public:
  // Opens the workbook at path through fs (WorkbookReader::Open, on the calling
  // thread); nullptr when keep_going said to stop. Throws JobError naming the file for
  // a workbook that cannot be read. With read_ahead the sheet's rows are then read on a
  // thread of their own, a few pages ahead of the job: its XML costs several times
  // what the job does with the rows. keep_going is then asked only on the calling
  // thread, while it waits for rows.
  static std::unique_ptr<WorkbookInput> Open(FileSystem& fs, const std::string& path,
                                             std::function<bool()> keep_going,
                                             bool read_ahead = false);
  // Stops the reading thread, if any, and waits for it.
  ~WorkbookInput();
  WorkbookInput(const WorkbookInput&) = delete;
  WorkbookInput& operator=(const WorkbookInput&) = delete;

  const std::string& sheet_name() const { return sheet_name_; }
  // True when every row has been read, or the read was cancelled (cancelled()). Throws
  // JobError as Open does, once the rows before the fault have been taken.
  bool AtEnd();
  bool cancelled() const { return cancelled_; }
  // Fills slots from first_slot up to last_slot with the next rows' lines, and their
  // origins, or fewer: up to the end of the sheet, or up to the row with which they
  // hold part_bytes; cuts them back after the last filled.
  void FillBatch(BatchSlots& slots, int first_slot, int last_slot, std::size_t part_bytes);
  // How far the read is, in bytes of the workbook file: where the reader stood after
  // the last row taken.
  std::int64_t position() const { return position_; }

 private:
  // Rows' lines in the order of the sheet, with where the reader stood after the last.
  // The strings keep their room from page to page: a page goes back to the reader once
  // the job has taken its lines (swapped with its batch's slots).
  struct Page {
    std::vector<std::string> lines;
    std::vector<SheetLineOrigin> origins;
    std::size_t count = 0;
    std::int64_t position = 0;
  };

  WorkbookInput() = default;
  // Whether the reader may go on: the job's keep_going_ on the job's thread, the stop
  // flag on the reading thread.
  bool KeepGoing();
  // Reads the next rows into page, up to its bounds or the end of the sheet; false once
  // the reader has no more (the end of the sheet, or cancelled).
  bool FillPage(Page& page);
  // The reading thread's loop: pages filled while there is room for them.
  void ReadAhead();
  // Makes current_ hold a line not taken yet; false at the end of the sheet or once
  // cancelled.
  bool NextPage();

  std::function<bool()> keep_going_;
  std::unique_ptr<WorkbookReader> reader_;
  std::string sheet_name_;
  bool cancelled_ = false;
  bool at_end_ = false;
  std::int64_t position_ = 0;
  SheetRow row_;
  // What the reader threw after the rows of the page it was filling: thrown when the
  // next page is filled.
  std::exception_ptr fault_;
  Page current_;
  // The line of current_ that the job takes next.
  std::size_t next_ = 0;

  // Reading ahead: pages go from the reading thread to the job through full_ and come
  // back through free_, under mutex_.
  std::thread thread_;
  std::atomic<bool> reading_ahead_{false};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Page> full_;
  std::vector<Page> free_;
  // The reader has no more rows (under mutex_ while the reading thread runs).
  bool reader_done_ = false;
  // What the reader threw, passed to the job after the pages before it.
  std::exception_ptr failure_;
};

}  // namespace corvane
