// Tests of the console's drawing of the job's progress: on a terminal of a given width
// (a pseudo-terminal) and on a pipe.
#include "program/console/console_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "program/job/main_form.h"

namespace corvane {
namespace {

// The pieces a drawing cut into: each redraw starts with a carriage return and an
// erase to the end of the line.
std::vector<std::string> Redraws(const std::string& output) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while ((at = output.find("\r\033[K", at)) != std::string::npos) {
    at += 4;
    pieces.push_back(output.substr(at, output.find_first_of("\r\n", at) - at));
  }
  return pieces;
}

// A pseudo-terminal of 40 columns in raw mode: what the view writes to its end comes
// out of the other unchanged.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    controller_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0) return;
    const int terminal = open(ptsname(controller_), O_RDWR | O_NOCTTY);
    if (terminal < 0) return;
    termios mode{};
    tcgetattr(terminal, &mode);
    cfmakeraw(&mode);
    tcsetattr(terminal, TCSANOW, &mode);
    winsize size{};
    size.ws_col = 40;
    size.ws_row = 24;
    ioctl(terminal, TIOCSWINSZ, &size);
    stream_ = fdopen(terminal, "w");
    fcntl(controller_, F_SETFL, O_NONBLOCK);
  }
  ~PseudoTerminal() {
    if (stream_ != nullptr) std::fclose(stream_);
    if (controller_ >= 0) close(controller_);
  }
  std::FILE* stream() const { return stream_; }
  std::string Output() {
    std::fflush(stream_);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(controller_, buffer, sizeof buffer)) > 0;) {
      output.append(buffer, static_cast<std::size_t>(got));
    }
    return output;
  }

 private:
  int controller_ = -1;
  std::FILE* stream_ = nullptr;
};

TEST(ConsoleViewTest, ProgressLineFitsTheTerminal) {
  PseudoTerminal terminal;
  ASSERT_NE(terminal.stream(), nullptr) << "no pseudo-terminal";
  ConsoleView view(terminal.stream(), true);
  view.SetProgressMaximum(100);
  view.SetStatusText("Processing: 0 errors.");
  view.SetProgressValue(50);
  view.SetStatusText("Processing: 12,345 errors.");
  view.SetStatusText(kFinalizingStatus);
  view.FinishingStarted();
  view.SetProgressValue(100);
  view.FinishLine();
  const std::vector<std::string> redraws = Redraws(terminal.Output());
  ASSERT_GE(redraws.size(), 3u);
  for (const std::string& line : redraws) {
    EXPECT_LE(line.size(), 39u) << "[" << line << "]";
  }
  // Room for a narrower bar beside a short status; none beside a long one.
  EXPECT_EQ(redraws.front(), "Processing: 0 errors. [----------]   0%");
  EXPECT_EQ(redraws.back(), "Processing: finalizing files. 100%");
}

// A pipe's size is unknown: the records read so far stand where the share would.
TEST(ConsoleViewTest, InputOfUnknownSizeShowsTheRecordsWithoutAShare) {
  PseudoTerminal terminal;
  ASSERT_NE(terminal.stream(), nullptr) << "no pseudo-terminal";
  ConsoleView view(terminal.stream(), true);
  const FixedLocale locale;
  MainForm form(view, locale);
  view.set_form(&form);
  view.SetProgressMaximum(0);
  view.SetStatusText("Processing: 0 errors.");
  view.SetProgressRecords(5000);
  view.SetProgressValue(40000);
  view.FinishLine();
  const std::vector<std::string> redraws = Redraws(terminal.Output());
  ASSERT_FALSE(redraws.empty());
  for (const std::string& line : redraws) EXPECT_EQ(line.find('%'), std::string::npos) << line;
  EXPECT_EQ(redraws.back(), "Processing: 0 errors. 5000 records");
}

// A job quicker than the redraw interval: the bar still shows its end before the
// summary replaces the status (the form's result, then its common ending).
TEST(ConsoleViewTest, BarIsFullBeforeTheSummary) {
  PseudoTerminal terminal;
  ASSERT_NE(terminal.stream(), nullptr) << "no pseudo-terminal";
  ConsoleView view(terminal.stream(), true);
  view.SetProgressMaximum(100);
  view.SetStatusText("Processing: 0 errors.");
  view.SetProgressValue(88);
  view.SetProgressValue(100);
  view.SetStatusText("3 records processed; 0 errors. ");
  view.SetProgressValue(0);
  view.FinishLine();
  const std::vector<std::string> redraws = Redraws(terminal.Output());
  ASSERT_FALSE(redraws.empty());
  EXPECT_EQ(redraws.back(), "Processing: 0 errors. [##########] 100%");
}

TEST(ConsoleViewTest, PipeShowsTheFinalizingStepOnce) {
  std::FILE* pipe = std::tmpfile();
  ASSERT_NE(pipe, nullptr);
  ConsoleView view(pipe, false);
  view.SetProgressMaximum(100);
  view.SetStatusText("Processing: 0 errors.");
  view.SetStatusText(kFinalizingStatus);
  view.FinishingStarted();
  view.Repaint();
  // Plain lines repeat at most once a second; an assembly may well take longer.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  view.SetProgressValue(100);
  view.Repaint();
  std::rewind(pipe);
  std::string output;
  for (int c; (c = std::fgetc(pipe)) != EOF;) output += static_cast<char>(c);
  std::fclose(pipe);
  EXPECT_EQ(output, "Processing: 0 errors.\nProcessing: finalizing files.\n");
}

}  // namespace
}  // namespace corvane
