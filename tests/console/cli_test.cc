// Runs the built corvane-cli: exit codes, messages, switches and the stop signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cli_process.h"
#include "tests/support/job_files.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::CliOptions;
using test_support::CliProcess;
using test_support::CliResult;
using test_support::ReadFile;
using test_support::RunCli;
using test_support::TempFolder;
using test_support::WaitForFile;
using test_support::WriteFile;

// The fifo tests wait for a job that waits for lines: a fault there ends in a failed
// test, not a hung one.
const CliOptions kFifoRun{.timeout = std::chrono::seconds(60)};

class CliTest : public ::testing::Test {
 protected:
  CliResult Run(const std::vector<std::string>& args) { return RunCli(CORVANE_CLI, args); }

  TempFolder dir;
};

TEST_F(CliTest, CompilesAVersion3DatabaseAndPrintsTheSummary) {
  WriteFile(dir / "db.txt", "12;Tea\r\nx;Bad\r\n");
  CliResult r = Run({dir / "db.txt"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("2 records processed; 1 errors."), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT").substr(0, 2), "v2");
}

TEST_F(CliTest, SwitchesChooseTheVersionInEitherCase) {
  WriteFile(dir / "db.txt", "12;Tea\n");
  EXPECT_EQ(Run({dir / "db.txt", "-N/1"}).exit_status, 0);
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT"), std::string(20, ' ') + ";\r12;Tea\r");
  EXPECT_EQ(Run({dir / "db.txt", "-1", "/3"}).exit_status, 0);
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT").size(), 72u);
}

TEST_F(CliTest, UsageErrorsCompileNothingAndHelpExitsZero) {
  WriteFile(dir / "db.txt", "12;Tea\n");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* err;  // expected at the start of stderr; stdout for status 0
  } cases[] = {
      {{dir / "db.txt", "-l"}, 64, "corvane-cli: unknown switch '-l'\n"},
      {{"-v", dir / "db.txt"}, 64, "corvane-cli: unknown switch '-v'\n"},
      {{dir / "db.txt", "/x"}, 64, "corvane-cli: unknown switch '/x'\n"},
      {{dir / "db.txt", dir / "db.txt"}, 64, "corvane-cli: more than one file given: '"},
      {{"-h"}, 0, "Usage: corvane-cli FILE"},
      {{"/?"}, 0, "Usage: corvane-cli FILE"},
      {{dir / "db.txt", "--help"}, 0, "Usage: corvane-cli FILE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    CliResult r = Run(c.args);
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_EQ((c.status == 0 ? r.out : r.err).rfind(c.err, 0), 0u) << r.out << r.err;
    if (c.status != 0) {
      EXPECT_NE(r.err.find("Usage: corvane-cli FILE"), std::string::npos);
    }
    EXPECT_FALSE(test_support::Exists(dir / "ERRORS.LOG"));
    EXPECT_FALSE(test_support::Exists(dir / "BARCODES.DAT"));
  }
}

TEST_F(CliTest, PathIsOneArgumentWhateverItHolds) {
  for (const std::string folder : {"a -3 b", "say \"hi\" -", "-"}) {
    SCOPED_TRACE(folder);
    std::filesystem::create_directory(dir / folder);
    const std::string input = dir / (folder + "/list \"1\".txt");
    WriteFile(input, "12;Tea\n");
    CliResult r = Run({input, "-1"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / (folder + "/BARCODES.DAT")), std::string(20, ' ') + ";\r12;Tea\r");
    EXPECT_EQ(ReadFile(dir / (folder + "/ERRORS.LOG")).rfind("File: " + input + "\r\n", 0), 0u);
  }
}

TEST_F(CliTest, ExitStatusTellsTheOutcome) {
  WriteFile(dir / "empty.txt", "");
  WriteFile(dir / "commas.txt", "P-4006381333931,Pencil HB\r\n");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* text;  // expected in stdout or stderr
  } cases[] = {
      {{}, 64, "Usage: corvane-cli FILE"},
      {{"-3", "/n"}, 64, "Usage: corvane-cli FILE"},
      {{"--help"}, 0, "Exit status:"},
      {{"--version"}, 0, "Corvane Diru " CORVANE_PROJECT_VERSION},
      {{dir / "missing.txt"}, 1, "Error: cannot open '"},
      {{dir / "empty.txt"}, 2, "No record was accepted: the file is empty."},
      {{dir / "commas.txt"}, 2, "No record was accepted: fields separated by commas, not \";\"."},
  };
  for (const auto& c : cases) {
    CliResult r = Run(c.args);
    EXPECT_EQ(r.exit_status, c.status) << c.text;
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
  }
  CliResult missing = Run({dir / "missing.txt"});
  EXPECT_NE(missing.err.find(dir / "missing.txt"), std::string::npos);
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos);
}

// A comma file is read with its commas, and said so once; a spreadsheet file picked
// instead of its export is refused before anything is touched.
TEST_F(CliTest, SaysWhichSeparatorItReadAndRefusesSpreadsheetFiles) {
  std::string commas;
  for (int i = 0; i < 3000; ++i) commas += std::to_string(i) + ",\"Tea; green, loose\"\r\n";
  WriteFile(dir / "list.csv", commas);
  CliResult r = Run({dir / "list.csv"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("3,000 records processed; 0 errors."), std::string::npos) << r.out;
  const std::string note = "Reading fields separated by commas.\n";
  EXPECT_EQ(r.err.rfind(note, 0), 0u) << r.err;
  EXPECT_EQ(r.err.find(note, 1), std::string::npos) << r.err;

  // A workbook: its sheet is named, and the summary says what to do with a barcode
  // that the spreadsheet held as a number of more than 15 digits.
  WriteFile(dir / "products.xlsx",
            ReadFile(std::string(CORVANE_SHEET_FIXTURES) + "/products-libreoffice.xlsx"));
  r = Run({dir / "products.xlsx"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("Sheet: Products\n", 0), 0u) << r.err;
  EXPECT_EQ(r.out.rfind("6 records processed; 2 errors. 1 barcode was a number of more than 15 "
                        "digits in the spreadsheet",
                        0),
            0u)
      << r.out;
  EXPECT_NE(ReadFile(dir / "ERRORS.LOG").find("Sheet: Products\r\n"), std::string::npos);

  // A ZIP archive whose first entry is an Office Open XML file's, stored and empty.
  const std::string entry = "[Content_Types].xml";
  WriteFile(dir / "list.xlsx", std::string("PK\x03\x04", 4) + std::string(22, '\0') +
                                   static_cast<char>(entry.size()) + std::string(3, '\0') + entry);
  WriteFile(dir / "BARCODES.DAT", "previous");
  WriteFile(dir / "ERRORS.LOG", "previous log");
  r = Run({dir / "list.xlsx"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "Error: cannot compile '" + dir / "list.xlsx" +
                       "': it is a damaged spreadsheet: its ZIP archive is broken\n");
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT"), "previous");
  EXPECT_EQ(ReadFile(dir / "ERRORS.LOG"), "previous log");
}

// Barcodes that a spreadsheet wrote with a number format: the summary says so.
TEST_F(CliTest, SummaryNamesBarcodesInANumberFormat) {
  WriteFile(dir / "list.csv", "4,006,381,333,931;Stabilo\r\n0012345;Tea\r\n");
  const CliResult r = Run({dir / "list.csv"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("2 records processed; 1 errors. 1 barcode was written by a spreadsheet "
                        "with a number format (such as 4,006,381,333,931): format the barcode "
                        "column as text (or as a number without separators or exponent) and "
                        "export again.\nDatabase: ",
                        0),
            0u)
      << r.out;
}

TEST_F(CliTest, NoRecordAcceptedKeepsTheDatabaseInEitherVersion) {
  WriteFile(dir / "db.txt", "P-4006381333931\tPencil HB\r\nP-4006381333948\tEraser\r\n");
  for (const char* version : {"-1", "-3"}) {
    SCOPED_TRACE(version);
    WriteFile(dir / "BARCODES.DAT", "previous");
    CliResult r = Run({dir / "db.txt", version});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.err.find("No record was accepted: fields separated by tabs, not \";\". " +
                         dir / "BARCODES.DAT" + " was left as it was."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(dir / "BARCODES.DAT"), "previous");
  }
}

// A job whose input is a FIFO that the test writes: started, its first lines written
// and the job past its start (its log and its section files made, so it reads its
// input now), with the writer left open.
class FifoJob {
 public:
  FifoJob(const TempFolder& dir, const std::string& first_lines, CliOptions options = kFifoRun)
      : fifo_(dir / "db.txt") {
    std::filesystem::remove(fifo_);
    std::filesystem::remove(dir / "ERRORS.LOG");
    if (mkfifo(fifo_.c_str(), 0600) != 0) return;
    job_ = std::make_unique<CliProcess>(CORVANE_CLI, std::vector<std::string>{fifo_}, options);
    writer_ = open(fifo_.c_str(), O_WRONLY);
    if (writer_ < 0) return;
    Write(first_lines);
    started_ = WaitForFile(dir / "$$$3.tmp");
  }
  ~FifoJob() { CloseWriter(); }

  // The job is running and reads its input.
  bool started() const { return started_; }
  CliProcess& job() { return *job_; }
  // Lines for a job that may have ended already (cancelled as it waited for them): a
  // reader gone is no failure.
  void Write(const std::string& lines) {
    signal(SIGPIPE, SIG_IGN);
    const ssize_t put = write(writer_, lines.data(), lines.size());
    if (put < 0 && errno == EPIPE) return;
    ASSERT_EQ(put, static_cast<ssize_t>(lines.size()));
  }
  void CloseWriter() {
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
  }

 private:
  std::string fifo_;
  std::unique_ptr<CliProcess> job_;
  int writer_ = -1;
  bool started_ = false;
};

// A job reads the first 1,024 lines of a pipe (to choose its separator) before it
// touches its folder: this many lines get it past its start. The last of them is
// last_line, which the job's first batch holds.
std::string FirstLines(const std::string& last_line = "12;Tea") {
  std::string lines;
  for (int i = 0; i < 1023; ++i) lines += "12;Tea\r\n";
  return lines + last_line + "\r\n";
}

std::string ManyLines() {
  std::string lines;
  for (int i = 0; i < 3000; ++i) lines += "12;Tea\r\n";
  return lines;
}

void ExpectNoTempFiles(const TempFolder& dir) {
  for (const char* name : {"$$$0.tmp", "$$$1.tmp", "$$$2.tmp", "$$$3.tmp", "$$$4.tmp"}) {
    EXPECT_FALSE(test_support::Exists(dir / name)) << name;
  }
}

// Ctrl-C, a timeout or a service stop (SIGTERM) and a closed terminal (SIGHUP) click
// Cancel: the job stops at its next yield and logs the cancel, the rest of the batch
// still processed; the previous database stays and the temporary files go.
TEST_F(CliTest, EachStopSignalCancelsAtTheNextYield) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    WriteFile(dir / "BARCODES.DAT", "previous");
    FifoJob fifo(dir, FirstLines("x;Bad"));
    ASSERT_TRUE(fifo.started());
    fifo.job().Signal(signal);
    fifo.Write(ManyLines());
    fifo.CloseWriter();
    CliResult r = fifo.job().Wait();
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_NE(r.err.find("Canceled."), std::string::npos) << r.err;
    const std::string log = ReadFile(dir / "ERRORS.LOG");
    EXPECT_NE(log.find("Job canceled at "), std::string::npos) << log;
    EXPECT_NE(log.find("\"x;Bad\""), std::string::npos) << log;
    EXPECT_EQ(log.find("Job completed"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "BARCODES.DAT"), "previous");
    ExpectNoTempFiles(dir);
  }
}

// A timeout signals the process and then its group: the second signal, within two
// seconds of the first, is the same cancel.
TEST_F(CliTest, SecondSignalWithinTwoSecondsIsTheSameCancel) {
  WriteFile(dir / "BARCODES.DAT", "previous");
  FifoJob fifo(dir, FirstLines());
  ASSERT_TRUE(fifo.started());
  fifo.job().Signal(SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  fifo.job().Signal(SIGTERM);
  fifo.Write(ManyLines());
  fifo.CloseWriter();
  CliResult r = fifo.job().Wait();
  EXPECT_EQ(r.exit_status, 2) << r.err;
  const std::string log = ReadFile(dir / "ERRORS.LOG");
  EXPECT_NE(log.find("Job canceled at "), std::string::npos) << log;
  EXPECT_EQ(log.find("Job completed"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT"), "previous");
  ExpectNoTempFiles(dir);
}

// A pipe of the test's whose reader never reads: its writer (the child's standard
// error) blocks once it is full, as on a terminal paused with Ctrl-S.
class StalledPipe {
 public:
  StalledPipe() {
    if (pipe(ends_) != 0) ends_[0] = ends_[1] = -1;
  }
  ~StalledPipe() {
    for (const int end : ends_) {
      if (end >= 0) close(end);
    }
  }
  int writer() const { return ends_[1]; }
  // Fills the pipe through a description of its own that does not wait (the child's
  // writes still do).
  bool Fill() {
    const int filler =
        open(("/proc/self/fd/" + std::to_string(ends_[1])).c_str(), O_WRONLY | O_NONBLOCK);
    if (filler < 0) return false;
    const std::string block(4096, 'x');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    const bool full = errno == EAGAIN;
    close(filler);
    return full;
  }

 private:
  int ends_[2] = {-1, -1};
};

// A job that has not stopped two seconds after the first signal (here its progress
// line waits for a terminal that takes no more) ends at once at the next: it removes
// its temporary files, and its log, on disk from the header on, says how it ended.
TEST_F(CliTest, LaterSecondSignalEndsAtOnceWithoutTemporaryFiles) {
  WriteFile(dir / "BARCODES.DAT", "previous");
  StalledPipe terminal;
  ASSERT_GE(terminal.writer(), 0);
  CliOptions options = kFifoRun;
  options.standard_error = terminal.writer();
  FifoJob fifo(dir, FirstLines(), options);
  ASSERT_TRUE(fifo.started());
  ASSERT_TRUE(terminal.Fill());
  fifo.Write(ManyLines());
  // Plain progress lines come at most once a second: the next one waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  fifo.Write(ManyLines());
  fifo.job().Signal(SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_TRUE(test_support::Exists(dir / "$$$3.tmp")) << "the job has ended already";
  fifo.job().Signal(SIGHUP);
  CliResult r = fifo.job().Wait();
  EXPECT_EQ(r.exit_status, -1);
  EXPECT_EQ(r.signal, SIGHUP);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT"), "previous");
  ExpectNoTempFiles(dir);
  const std::string log = ReadFile(dir / "ERRORS.LOG");
  EXPECT_EQ(log.rfind("File: ", 0), 0u) << log;
  EXPECT_NE(log.find("Job started at "), std::string::npos) << log;
  const std::string forced_end = "\r\n\r\nJob ended by a second signal.\r\n";
  ASSERT_GE(log.size(), forced_end.size());
  EXPECT_EQ(log.substr(log.size() - forced_end.size()), forced_end) << log;
}

// Waits until process pid has path open; false after a minute.
bool WaitUntilOpen(pid_t pid, const std::string& path) {
  const std::filesystem::path wanted = std::filesystem::canonical(path);
  const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
      std::error_code unreadable;
      if (std::filesystem::read_symlink(entry.path(), unreadable) == wanted) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A FIFO that no program writes: the job waits for a writer, and Ctrl-C cancels it
// there; nothing of the folder has been touched yet.
TEST_F(CliTest, CtrlCCancelsAJobWaitingForAWriter) {
  const std::string fifo = dir / "db.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(dir / "BARCODES.DAT", "previous");
  CliProcess job(CORVANE_CLI, {fifo}, kFifoRun);
  ASSERT_TRUE(WaitUntilOpen(job.pid(), fifo));
  job.Signal(SIGINT);
  CliResult r = job.Wait();
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 2) << r.err;
  EXPECT_NE(r.err.find("Canceled."), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT"), "previous");
  EXPECT_FALSE(test_support::Exists(dir / "ERRORS.LOG"));
  ExpectNoTempFiles(dir);
}

// `corvane-cli list.txt 2>&1 | head -1`: the reader of both outputs goes away. The
// writes fail, the job goes on: the database is replaced, the log is whole and the
// exit status is the job's.
TEST_F(CliTest, ClosedOutputNeverStopsTheJob) {
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += std::to_string(1000 + i) + ";Tea\r\nx;Bad\r\n";
  WriteFile(dir / "db.txt", lines);
  WriteFile(dir / "BARCODES.DAT", "previous");
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  CliOptions options;
  options.standard_output = ends[1];
  options.standard_error = ends[1];
  options.timeout = std::chrono::seconds(60);
  CliResult r = RunCli(CORVANE_CLI, {dir / "db.txt"}, options);
  close(ends[1]);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT").substr(0, 2), "v2");
  const std::string log = ReadFile(dir / "ERRORS.LOG");
  EXPECT_NE(log.find("40,000 records processed; 20000 records omitted due to errors.\r\n"),
            std::string::npos);
  ExpectNoTempFiles(dir);
}

// A stop signal ignored when the program starts (SIGHUP under nohup, SIGINT in a
// script's background job) stays ignored: the job completes.
TEST_F(CliTest, SignalsIgnoredAtTheStartStayIgnored) {
  for (const int signal : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    CliOptions options = kFifoRun;
    options.ignored_signals = {signal};
    FifoJob fifo(dir, FirstLines(), options);
    ASSERT_TRUE(fifo.started());
    fifo.job().Signal(signal);
    fifo.Write(ManyLines());
    fifo.CloseWriter();
    CliResult r = fifo.job().Wait();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string log = ReadFile(dir / "ERRORS.LOG");
    EXPECT_NE(log.find("4,024 records processed; 0 records omitted"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(dir / "BARCODES.DAT").substr(0, 2), "v2");
  }
}

// A writer that pauses (with its end still open) does not hold a Ctrl-C up: the job
// is cancelled as the read waits, and its log ends with the cancel.
TEST_F(CliTest, CtrlCCancelsWhileTheWriterPauses) {
  WriteFile(dir / "BARCODES.DAT", "previous");
  FifoJob fifo(dir, FirstLines());
  ASSERT_TRUE(fifo.started());
  const auto signalled = std::chrono::steady_clock::now();
  fifo.job().Signal(SIGINT);
  CliResult r = fifo.job().Wait();
  const auto took = std::chrono::steady_clock::now() - signalled;
  std::printf(
      "cancelled %lld ms after Ctrl-C\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 2) << r.err;
  EXPECT_NE(r.err.find("Canceled."), std::string::npos) << r.err;
  const std::string log = ReadFile(dir / "ERRORS.LOG");
  const std::string canceled = "\r\n\r\nJob canceled at ";
  ASSERT_NE(log.rfind(canceled), std::string::npos) << log;
  EXPECT_EQ(log.find("\r\n", log.rfind(canceled) + canceled.size()), log.size() - 2) << log;
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT"), "previous");
  ExpectNoTempFiles(dir);
}

// While the first lines of a pipe are read to choose the separator, before the job has
// a log, Ctrl-C cancels at once; the log of the job before stays, and is not named.
TEST_F(CliTest, CtrlCCancelsWhileTheSeparatorIsChosen) {
  const std::string fifo = dir / "db.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(dir / "BARCODES.DAT", "previous");
  WriteFile(dir / "ERRORS.LOG", "the log of the job before");
  CliProcess job(CORVANE_CLI, {fifo}, kFifoRun);
  const int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  const std::string few = "12;Tea\r\n13;Cake\r\n";
  ASSERT_EQ(write(writer, few.data(), few.size()), static_cast<ssize_t>(few.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  job.Signal(SIGINT);
  CliResult r = job.Wait();
  close(writer);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 2) << r.err;
  EXPECT_NE(r.err.find("Canceled."), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Log:"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir / "ERRORS.LOG"), "the log of the job before");
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT"), "previous");
  ExpectNoTempFiles(dir);
}

// The job's files keep what the user set up: a symbolic link stays and the file it
// points to (in another folder) is replaced; the permission bits stay those of the
// file replaced, whatever the umask.
TEST_F(CliTest, LinkedAndRestrictedFilesKeepTheirSetUp) {
  namespace fs = std::filesystem;
  WriteFile(dir / "db.txt", "12;Tea\r\nx;Bad\r\n");
  fs::create_directory(dir / "device");
  WriteFile(dir / "device/real.dat", "previous");
  WriteFile(dir / "device/log.txt", "old log");
  ::chmod((dir / "device/real.dat").c_str(), 0640);
  ::chmod((dir / "device/log.txt").c_str(), 0600);
  fs::create_symlink("device/real.dat", dir / "BARCODES.DAT");
  fs::create_symlink(dir / "device/log.txt", dir / "ERRORS.LOG");
  for (const bool version3 : {true, false}) {
    SCOPED_TRACE(version3 ? "version 3" : "version 1");
    CliResult r = Run({dir / "db.txt", version3 ? "-3" : "-1"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "BARCODES.DAT"));
    EXPECT_TRUE(fs::is_symlink(dir / "ERRORS.LOG"));
    EXPECT_EQ(ReadFile(dir / "device/real.dat").substr(0, 2), version3 ? "v2" : "  ");
    EXPECT_NE(ReadFile(dir / "device/log.txt").find("2 records processed"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "device/real.dat").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat((dir / "device/log.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ExpectNoTempFiles(dir);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "device"), fs::directory_iterator()), 2);
  }
  // A plain database of mode 600 stays so.
  fs::remove(dir / "BARCODES.DAT");
  WriteFile(dir / "BARCODES.DAT", "previous");
  ::chmod((dir / "BARCODES.DAT").c_str(), 0600);
  EXPECT_EQ(Run({dir / "db.txt"}).exit_status, 0);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "BARCODES.DAT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT").substr(0, 2), "v2");
}

// "--" ends the switches: what follows is the file, whatever it starts with.
TEST_F(CliTest, DoubleDashEndsTheSwitches) {
  WriteFile(dir / "-1", "12;Tea\r\n");
  CliResult r = Run({"-3", "--", dir / "-1"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT").substr(0, 2), "v2");
}

}  // namespace
}  // namespace corvane
