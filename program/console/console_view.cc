// Terminal rendering of the job's progress, and the Ctrl-C cancel.
#include "program/console/console_view.h"

#include <algorithm>
#include <atomic>

#include "program/job/folder_claim.h"
#include "program/job/main_form.h"
#include "program/platform/console.h"
#include "program/platform/program_environment.h"

namespace corvane {
namespace {

// Set by a signal handler, or on Windows by the console's handler on a thread of its
// own; lock-free, so that both may.
std::atomic<bool> cancel_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Interactive redraws at most this often; plain lines at most every second.
constexpr auto kInteractiveInterval = std::chrono::milliseconds(100);
constexpr auto kPlainInterval = std::chrono::milliseconds(1000);
constexpr int kBarWidth = 30;
// A narrower bar is left out.
constexpr int kMinBarWidth = 5;

// The status, a bar and the percentage in fewer than columns characters (all of them
// when columns is 0), so that the line is redrawn in place instead of wrapping on to a
// new one: the bar narrows first, then goes, then the status is cut.
std::string ProgressLine(const std::string& status, int percent, int columns) {
  char percent_text[8];
  std::snprintf(percent_text, sizeof percent_text, "%3d%%", percent);
  int bar_width = kBarWidth;
  if (columns > 0) {
    // " [", the bar, "] ", the percentage, and the last column left free.
    const int room = columns - 1 - static_cast<int>(status.size()) - 4 -
                     static_cast<int>(std::char_traits<char>::length(percent_text));
    bar_width = std::min(kBarWidth, room);
  }
  std::string line = status;
  if (bar_width >= kMinBarWidth) {
    const int filled = percent * bar_width / 100;
    line += " [";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(bar_width - filled), '-');
    line += "] ";
  } else {
    line += ' ';
  }
  line += percent_text;
  if (columns > 0 && line.size() >= static_cast<std::size_t>(columns)) {
    line.resize(static_cast<std::size_t>(columns - 1));
  }
  return line;
}

}  // namespace

ConsoleView::ConsoleView(std::FILE* err, bool interactive) : err_(err), interactive_(interactive) {}

void ConsoleView::RequestCancel() { cancel_requested.store(true); }

void ConsoleView::SetStatusText(const std::string& text) {
  status_ = text;
  if (text == kWaitingForFolderStatus) {
    FinishLine();
    WriteText(err_, text + "\n");
    std::fflush(err_);
    return;
  }
  // Milestones show at once; the running error count is rate-limited like progress.
  Draw(!IsErrorCountStatus(text) && text != drawn_status_);
}

void ConsoleView::FinishingStarted() {
  finishing_ = true;
  Draw(status_ != drawn_status_);
}

bool ConsoleView::IsErrorCountStatus(const std::string& text) const {
  return !finishing_ && text.rfind("Processing: ", 0) == 0 && text != "Processing: 0 errors.";
}

void ConsoleView::SetProgressMaximum(std::int64_t maximum) { maximum_ = maximum; }

void ConsoleView::SetProgressValue(std::int64_t value) {
  // The last step (the job's end) is drawn whenever it comes, so that the bar is full
  // when the summary follows.
  const bool full = maximum_ > 0 && value >= maximum_ && value_ < maximum_;
  value_ = value;
  Draw(full);
}

void ConsoleView::ProcessPendingEvents() {
  if (form_ != nullptr && cancel_requested.exchange(false)) {
    if (form_->job_running()) form_->cmdProcess_Click();
  }
}

void ConsoleView::ShowMessage(const std::string& text, MessageIcon) {
  FinishLine();
  WriteText(err_, text + "\n");
  std::fflush(err_);
}

void ConsoleView::ShowInputNote(const std::string& text) {
  FinishLine();
  WriteText(err_, text + "\n");
  std::fflush(err_);
}

void ConsoleView::FinishLine() {
  if (line_open_) {
    Draw(true);
    WriteText(err_, "\n");
    std::fflush(err_);
    line_open_ = false;
  }
}

void ConsoleView::Draw(bool force) {
  auto now = std::chrono::steady_clock::now();
  auto interval = interactive_ ? kInteractiveInterval : kPlainInterval;
  if (!force && now - last_draw_ < interval) return;
  // Only the job's own progress texts; the program prints the outcome itself.
  if (status_.rfind("Processing: ", 0) != 0) return;
  int percent = 0;
  if (maximum_ > 0) percent = static_cast<int>(value_ * 100 / maximum_);
  if (percent > 100) percent = 100;
  if (percent < 0) percent = 0;
  // An input of unknown size (a pipe) has no share to show: the records read so far.
  std::string records;
  if (maximum_ <= 0) {
    records = std::to_string(records_ > 0 ? records_ : 0) + " records";
  }
  if (!interactive_ && status_ == drawn_status_) {
    // A plain line again only while the input is read, with the progress: the
    // finalizing step has none to show.
    if (force || finishing_) return;
    last_draw_ = now;
    WriteText(err_,
              status_ + " (" + (records.empty() ? std::to_string(percent) + "%" : records) + ")\n");
    std::fflush(err_);
    return;
  }
  last_draw_ = now;
  if (interactive_) {
    // Asked at every draw: the terminal may have been resized.
    const int columns = TerminalColumns(err_);
    std::string line = ProgressLine(status_, percent, columns);
    if (!records.empty()) {
      line = status_ + " " + records;
      if (columns > 0 && line.size() >= static_cast<std::size_t>(columns)) {
        line.resize(static_cast<std::size_t>(columns - 1));
      }
    }
    RedrawTerminalLine(err_, line);
    line_open_ = true;
  } else {
    WriteText(err_, status_ + "\n");
  }
  drawn_status_ = status_;
  std::fflush(err_);
}

}  // namespace corvane
