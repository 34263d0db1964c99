// Two corvane-cli jobs into one folder: the second waits for the first, says so, and
// runs once the first has ended, however it ended; the folder is left with the
// database and the log of one job and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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
using test_support::DatabaseIn;
using test_support::GenerateDatabaseText;
using test_support::ReadFile;
using test_support::RunCli;
using test_support::TempFilesIn;
using test_support::TempFolder;
using test_support::WaitForFile;
using test_support::WriteFile;

using Clock = std::chrono::steady_clock;

constexpr char kWaiting[] = "Waiting for the job that is compiling in this folder\xE2\x80\xA6\n";
// A job that waits for another, or for lines: a fault ends in a failed test, not a hung
// one.
const CliOptions kGuarded{.timeout = std::chrono::seconds(60)};

// The identity of the file at path (its inode), or 0 when there is none: a job that
// replaces the file changes it.
ino_t FileIdentity(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Waits until the job's standard error holds text; false after a minute.
bool WaitForMessage(const CliProcess& job, const std::string& text) {
  const Clock::time_point deadline = Clock::now() + std::chrono::minutes(1);
  while (job.ErrorSoFar().find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class CliFolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      inputs_[i] = dir / (i == 0 ? "a.txt" : "b.txt");
      texts_[i] = GenerateDatabaseText(2 << 20, 11 + i, 90);
      WriteFile(inputs_[i], texts_[i]);
      CliResult alone = RunCli(CORVANE_CLI, {inputs_[i]});
      ASSERT_EQ(alone.exit_status, 0) << alone.err;
      databases_[i] = DatabaseIn(dir / "");
    }
    ASSERT_NE(databases_[0], databases_[1]);
  }

  // The input of the job whose database is in place, or -1: the log must be that
  // job's, whole.
  int DatabaseOwner() {
    const std::string database = DatabaseIn(dir / "");
    for (int i = 0; i < 2; ++i) {
      if (database == databases_[i]) {
        const std::string log = ReadFile(dir / "ERRORS.LOG");
        EXPECT_EQ(log.rfind("File: " + inputs_[i] + "\r\n", 0), 0u) << log.substr(0, 200);
        EXPECT_NE(log.find("Job completed at "), std::string::npos);
        return i;
      }
    }
    ADD_FAILURE() << "BARCODES.DAT is neither job's database (" << database.size() << " bytes)";
    return -1;
  }

  // A job on a FIFO with the text of input 0, which holds the folder while it waits
  // for lines: returns the writer's descriptor once the job has opened the FIFO.
  int StartHolder(std::unique_ptr<CliProcess>& holder) {
    const std::string fifo = dir / "pipe.txt";
    if (mkfifo(fifo.c_str(), 0600) != 0) return -1;
    holder = std::make_unique<CliProcess>(CORVANE_CLI, std::vector<std::string>{fifo}, kGuarded);
    // Opened once the job has the folder and opens its input.
    return open(fifo.c_str(), O_WRONLY);
  }

  TempFolder dir;
  std::string inputs_[2];
  std::string texts_[2];
  std::string databases_[2];
};

// Two jobs started at once, again and again: both complete, one after the other.
TEST_F(CliFolderLockTest, JobsStartedTogetherBothComplete) {
  int waited = 0;
  int last[2] = {0, 0};
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    CliProcess first(CORVANE_CLI, {inputs_[round % 2]}, kGuarded);
    CliProcess second(CORVANE_CLI, {inputs_[1 - round % 2]}, kGuarded);
    const CliResult results[2] = {first.Wait(), second.Wait()};
    for (const CliResult& result : results) {
      EXPECT_EQ(result.exit_status, 0) << result.err;
      if (result.err.find(kWaiting) != std::string::npos) ++waited;
    }
    const int owner = DatabaseOwner();
    if (owner >= 0) ++last[owner];
    EXPECT_EQ(dir.Entries(),
              (std::vector<std::string>{"BARCODES.DAT", "ERRORS.LOG", "a.txt", "b.txt"}));
    if (HasFailure()) break;
  }
  std::printf("6 pairs: %d jobs waited for the other; the database was a.txt's %d times\n", waited,
              last[0]);
}

// The job that finds the folder held says so and waits; it runs once the holder has
// completed.
TEST_F(CliFolderLockTest, WaiterSaysSoAndFollowsTheHolder) {
  std::unique_ptr<CliProcess> holder;
  const int writer = StartHolder(holder);
  ASSERT_GE(writer, 0);
  const ino_t log = FileIdentity(dir / "ERRORS.LOG");
  CliProcess waiter(CORVANE_CLI, {inputs_[1]}, kGuarded);
  ASSERT_TRUE(WaitForMessage(waiter, kWaiting));
  EXPECT_EQ(FileIdentity(dir / "ERRORS.LOG"), log);
  ASSERT_EQ(write(writer, texts_[0].data(), texts_[0].size()),
            static_cast<ssize_t>(texts_[0].size()));
  close(writer);
  const CliResult held = holder->Wait();
  const CliResult waited = waiter.Wait();
  EXPECT_EQ(held.exit_status, 0) << held.err;
  EXPECT_EQ(held.err.find(kWaiting), std::string::npos);
  EXPECT_EQ(waited.exit_status, 0) << waited.err;
  EXPECT_EQ(waited.err.rfind(kWaiting, 0), 0u) << waited.err;
  EXPECT_EQ(DatabaseOwner(), 1);
  EXPECT_EQ(TempFilesIn(dir / ""), std::vector<std::string>());
}

// The system drops the lock of a killed job: the waiter follows at once, clears the
// killed job's leftovers away and completes.
TEST_F(CliFolderLockTest, KilledHolderFreesTheFolderAtOnce) {
  std::unique_ptr<CliProcess> holder;
  const int writer = StartHolder(holder);
  ASSERT_GE(writer, 0);
  const std::string half = texts_[0].substr(0, texts_[0].find('\n', texts_[0].size() / 2) + 1);
  ASSERT_EQ(write(writer, half.data(), half.size()), static_cast<ssize_t>(half.size()));
  ASSERT_TRUE(WaitForFile(dir / "$$$3.tmp"));
  CliProcess waiter(CORVANE_CLI, {inputs_[1]}, kGuarded);
  ASSERT_TRUE(WaitForMessage(waiter, kWaiting));
  const Clock::time_point killed_at = Clock::now();
  holder->Kill();
  EXPECT_EQ(holder->Wait().signal, SIGKILL);
  const CliResult waited = waiter.Wait();
  const auto followed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed_at);
  close(writer);
  EXPECT_EQ(waited.exit_status, 0) << waited.err;
  EXPECT_FALSE(waited.timed_out);
  EXPECT_EQ(DatabaseOwner(), 1);
  EXPECT_EQ(TempFilesIn(dir / ""), std::vector<std::string>());
  std::printf("the waiter completed %lld ms after the holder was killed\n",
              static_cast<long long>(followed.count()));
}

// Ctrl-C while it waits ends the waiter at once, and nothing of the holder's job is
// touched: its temporary files and its log stay, and it completes.
TEST_F(CliFolderLockTest, CancelledWaiterLeavesTheHolderAlone) {
  WriteFile(dir / "BARCODES.DAT", "previous");
  std::unique_ptr<CliProcess> holder;
  const int writer = StartHolder(holder);
  ASSERT_GE(writer, 0);
  const std::string half = texts_[0].substr(0, texts_[0].find('\n', texts_[0].size() / 2) + 1);
  ASSERT_EQ(write(writer, half.data(), half.size()), static_cast<ssize_t>(half.size()));
  ASSERT_TRUE(WaitForFile(dir / "$$$3.tmp"));
  CliProcess waiter(CORVANE_CLI, {inputs_[1]}, kGuarded);
  ASSERT_TRUE(WaitForMessage(waiter, kWaiting));
  const std::vector<std::string> holders_files = TempFilesIn(dir / "");
  const ino_t holders_log = FileIdentity(dir / "ERRORS.LOG");
  waiter.Signal(SIGINT);
  const CliResult cancelled = waiter.Wait();
  EXPECT_EQ(cancelled.exit_status, 2) << cancelled.err;
  EXPECT_NE(cancelled.err.find("Canceled."), std::string::npos) << cancelled.err;
  // The log there is the holder's: the waiter names none.
  EXPECT_EQ(cancelled.err.find("Log:"), std::string::npos) << cancelled.err;
  EXPECT_EQ(TempFilesIn(dir / ""), holders_files);
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT"), "previous");
  EXPECT_EQ(FileIdentity(dir / "ERRORS.LOG"), holders_log);

  const std::string rest = texts_[0].substr(half.size());
  ASSERT_EQ(write(writer, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  close(writer);
  const CliResult held = holder->Wait();
  EXPECT_EQ(held.exit_status, 0) << held.err;
  EXPECT_EQ(DatabaseIn(dir / ""), databases_[0]);
  const std::string log = ReadFile(dir / "ERRORS.LOG");
  EXPECT_EQ(log.rfind("File: " + dir / "pipe.txt\r\n", 0), 0u) << log.substr(0, 200);
  EXPECT_NE(log.find("Job completed at "), std::string::npos);
  EXPECT_EQ(TempFilesIn(dir / ""), std::vector<std::string>());
}

}  // namespace
}  // namespace corvane
