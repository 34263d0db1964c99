// An endless line from a FIFO (a device or a corrupt export without line ends), read by
// corvane-cli: the job keeps its memory bounded while it drops the line, and the first
// Ctrl-C cancels it there as anywhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cli_process.h"
#include "tests/support/job_files.h"
#include "tests/support/temp_folder.h"

namespace corvane::reliability {
namespace {

using test_support::CliOptions;
using test_support::CliProcess;
using test_support::CliResult;
using test_support::ReadFile;
using test_support::TempFilesIn;
using test_support::TempFolder;
using test_support::WriteFile;

const std::string kPrevious = "previous database\r";

// The peak resident size of process pid in KiB (VmHWM), or -1.
std::int64_t PeakResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

TEST(EndlessInputTest, EndlessLineKeepsMemoryBoundedAndCancels) {
  std::signal(SIGPIPE, SIG_IGN);
  TempFolder dir;
  const std::string fifo = dir / "db.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(dir / "BARCODES.DAT", kPrevious);

  // One record, then bytes without a line end until the reader goes away.
  std::atomic<std::int64_t> written{0};
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const std::string first = "1;Tea\r\n2;";
    if (write(fd, first.data(), first.size()) < 0) {
      close(fd);
      return;
    }
    const std::vector<char> block(64 << 10, 'a');
    for (;;) {
      const ssize_t n = write(fd, block.data(), block.size());
      if (n <= 0) break;
      written += n;
    }
    close(fd);
  });

  CliProcess job(CORVANE_CLI, {fifo}, CliOptions{.timeout = std::chrono::minutes(2)});
  // Far more than the job may hold: were the line kept, the memory would show it.
  constexpr std::int64_t kEnough = std::int64_t{512} << 20;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (written < kEnough && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::int64_t peak = PeakResidentKiB(job.pid());
  job.Signal(SIGINT);
  const CliResult result = job.Wait();
  // A writer whose reader never came is let go.
  const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  if (unblock >= 0) close(unblock);

  ASSERT_GE(written, kEnough) << result.err;
  std::printf("Peak memory while %lld MiB of one line were read: %lld KiB\n",
              static_cast<long long>(written.load() >> 20), static_cast<long long>(peak));
  EXPECT_EQ(result.exit_status, 2) << result.err;
  EXPECT_FALSE(result.timed_out);
  ASSERT_GT(peak, 0);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(peak, 64 << 10);
#endif
  const std::string log = ReadFile(dir / "ERRORS.LOG");
  EXPECT_NE(log.find("\r\n\r\nJob canceled at "), std::string::npos) << log;
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT"), kPrevious);
  EXPECT_EQ(TempFilesIn(dir / ""), std::vector<std::string>());
}

}  // namespace
}  // namespace corvane::reliability
