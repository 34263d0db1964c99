// What only the POSIX file system does: the wait for a FIFO's writer that a job can
// leave, the sync of a folder, and the last-resort removal a signal handler makes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "program/platform/file_system.h"
#include "program/platform/job_error.h"
#include "program/platform/last_resort_removal.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::Exists;
using test_support::TempFolder;
using test_support::WriteFile;

std::string ReadAll(SequentialFile& file) {
  std::string bytes;
  char buffer[256];
  for (std::size_t got; (got = file.Read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  return bytes;
}

class FifoInputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0); }

  TempFolder folder_;
  const std::string fifo_ = folder_ / "db.txt";
};

// With no writer, the open waits in turns, serving the caller between them, and gives
// up when told to.
TEST_F(FifoInputTest, OpenWithoutWriterEndsWhenTheCallerSaysSo) {
  int turns = 0;
  std::unique_ptr<SequentialFile> input =
      SystemFileSystem().OpenInputWaiting(fifo_, [&] { return ++turns < 3; });
  EXPECT_EQ(input, nullptr);
  EXPECT_EQ(turns, 3);
}

// A writer that comes while the open waits: its lines are read, then the end.
TEST_F(FifoInputTest, WriterThatComesLaterIsRead) {
  int turns = 0;
  std::thread writer;
  std::unique_ptr<SequentialFile> input = SystemFileSystem().OpenInputWaiting(fifo_, [&] {
    if (++turns == 2) {
      writer = std::thread([this] {
        const int fd = open(fifo_.c_str(), O_WRONLY);
        if (fd < 0) return;
        const std::string lines = "12;Tea\r\n7;Salt\r\n";
        EXPECT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        close(fd);
      });
    }
    return turns < 600;  // a minute
  });
  writer.join();
  ASSERT_NE(input, nullptr);
  EXPECT_FALSE(input->CanReadAgain());
  EXPECT_EQ(ReadAll(*input), "12;Tea\r\n7;Salt\r\n");
}

// A writer that came and went without a byte is an empty input, not a wait for ever.
TEST_F(FifoInputTest, WriterThatLeavesAtOnceIsAnEmptyInput) {
  int turns = 0;
  std::unique_ptr<SequentialFile> input = SystemFileSystem().OpenInputWaiting(fifo_, [&] {
    if (++turns == 1) close(open(fifo_.c_str(), O_WRONLY | O_NONBLOCK));
    return turns < 600;
  });
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(ReadAll(*input), "");
}

TEST(FileSystemPosixTest, RegularFileOpensWithoutWaiting) {
  TempFolder folder;
  WriteFile(folder / "db.txt", "12;Tea\r\n");
  std::unique_ptr<SequentialFile> input =
      SystemFileSystem().OpenInputWaiting(folder / "db.txt", [] {
        ADD_FAILURE() << "a regular file has nothing to wait for";
        return false;
      });
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(ReadAll(*input), "12;Tea\r\n");
}

TEST(FileSystemPosixTest, SyncFolderNamesAFolderItCannotSync) {
  TempFolder folder;
  SystemFileSystem().SyncFolder(folder.folder());
  SystemFileSystem().SyncFolder("");  // the current folder
  const std::string missing = folder / "missing/";
  try {
    SystemFileSystem().SyncFolder(missing);
    ADD_FAILURE() << "no failure";
  } catch (const JobError& error) {
    EXPECT_EQ(std::string(error.what()),
              "cannot sync the folder '" + missing + "': No such file or directory");
  }
}

// The files of the registration in force go, those of one that has ended stay; an
// inner registration hands back to the outer one.
TEST(LastResortRemovalTest, RemovesTheFilesOfTheRegistrationInForce) {
  TempFolder folder;
  for (const char* name : {"a", "b", "c"}) WriteFile(folder / name, name);
  RemoveLastResortFiles();  // nothing registered
  {
    const LastResortRemoval outer({folder / "a"});
    { const LastResortRemoval inner({folder / "b", folder / "missing"}); }
    RemoveLastResortFiles();
    EXPECT_FALSE(Exists(folder / "a"));
    EXPECT_TRUE(Exists(folder / "b"));
  }
  RemoveLastResortFiles();
  EXPECT_TRUE(Exists(folder / "b"));
  EXPECT_TRUE(Exists(folder / "c"));
}

}  // namespace
}  // namespace corvane
