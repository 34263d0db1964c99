// Terminal rendering of the job's progress, and the Ctrl-C cancel.
#include "program/console/console_view.h"

#include <csignal>

#include "program/job/main_form.h"

namespace corvane {
namespace {

volatile std::sig_atomic_t cancel_requested = 0;

// Interactive redraws at most this often; plain lines at most every second.
constexpr auto kInteractiveInterval = std::chrono::milliseconds(100);
constexpr auto kPlainInterval = std::chrono::milliseconds(1000);
constexpr int kBarWidth = 30;

}  // namespace

ConsoleView::ConsoleView(std::FILE* err, bool interactive) : err_(err), interactive_(interactive) {}

void ConsoleView::RequestCancel() { cancel_requested = 1; }

void ConsoleView::SetStatusText(const std::string& text) {
  status_ = text;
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
  value_ = value;
  Draw(false);
}

void ConsoleView::ProcessPendingEvents() {
  if (cancel_requested && form_ != nullptr) {
    cancel_requested = 0;
    if (form_->state().JobRunning) form_->cmdProcess_Click();
  }
}

void ConsoleView::ShowMessage(const std::string& text, MessageIcon) {
  FinishLine();
  std::fprintf(err_, "%s\n", text.c_str());
  std::fflush(err_);
}

void ConsoleView::FinishLine() {
  if (line_open_) {
    Draw(true);
    std::fputc('\n', err_);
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
  last_draw_ = now;
  int percent = 0;
  if (maximum_ > 0) percent = static_cast<int>(value_ * 100 / maximum_);
  if (percent > 100) percent = 100;
  if (percent < 0) percent = 0;
  if (interactive_) {
    int filled = percent * kBarWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '-');
    std::fprintf(err_, "\r\033[K%s [%s] %3d%%", status_.c_str(), bar.c_str(), percent);
    line_open_ = true;
  } else {
    if (status_ == drawn_status_ && !force) {
      std::fprintf(err_, "%s (%d%%)\n", status_.c_str(), percent);
    } else {
      std::fprintf(err_, "%s\n", status_.c_str());
    }
  }
  drawn_status_ = status_;
  std::fflush(err_);
}

}  // namespace corvane
