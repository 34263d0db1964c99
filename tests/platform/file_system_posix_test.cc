// What only the POSIX file system does: the wait for a FIFO's writer that a job can
// leave, the sync of a folder, and the last-resort removal a signal handler makes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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

// A writer that pauses with its end open: the read waits in turns, serving the caller
// between them, and ends when told to, as a cancel, not as the input's end.
TEST_F(FifoInputTest, ReadWaitsForAPausingWriterInTurnsUntilTold) {
  const int writer_end = open(fifo_.c_str(), O_RDWR);  // a writer that stays
  ASSERT_GE(writer_end, 0);
  ASSERT_EQ(write(writer_end, "12;Tea\r\n", 8), 8);
  int turns = 0;
  std::unique_ptr<SequentialFile> input =
      SystemFileSystem().OpenInputWaiting(fifo_, [&] { return ++turns < 4; });
  ASSERT_NE(input, nullptr);
  char buffer[64];
  EXPECT_EQ(input->Read(buffer, sizeof buffer), 8u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(input->Read(buffer, sizeof buffer), WaitCancelled);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(turns, 4);
  // Three turns of about 100 ms each before the fourth said stop.
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  close(writer_end);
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

std::string ReadText(const std::string& path) { return test_support::ReadFile(path); }

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A job's files keep what the user set up: through a symbolic link (relative,
// absolute, a chain, one whose file is not there yet) the file it points to is
// replaced and the link stays; the new file takes the mode of the one it replaces.
TEST(FileSystemPosixTest, ReplaceAndCreateInPlaceFollowTheUsersLinks) {
  namespace fs = std::filesystem;
  FileSystem& system = SystemFileSystem();
  for (const bool create : {false, true}) {
    SCOPED_TRACE(create ? "CreateReplacing" : "Replace");
    TempFolder folder;
    fs::create_directory(folder / "elsewhere");
    const std::string target = folder / "elsewhere/real.dat";
    const struct {
      const char* name;
      std::string points_to;  // empty: a plain file
    } cases[] = {
        {"plain.dat", ""},
        {"relative.dat", "elsewhere/real.dat"},
        {"absolute.dat", target},
        {"chain.dat", "relative.dat"},
        {"dangling.dat", "elsewhere/new.dat"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string path = folder / c.name;
      const bool dangling = c.points_to.find("new.dat") != std::string::npos;
      if (!dangling) WriteFile(c.points_to.empty() ? path : target, "old");
      ::chmod((c.points_to.empty() ? path : target).c_str(), 0640);
      if (!c.points_to.empty()) fs::create_symlink(c.points_to, path);
      if (create) {
        std::unique_ptr<WritableFile> file = system.CreateReplacing(path);
        file->Append("new", 3);
        file->Close();
      } else {
        WriteFile(folder / "$$$4.tmp", "new");
        system.Replace(folder / "$$$4.tmp", path);
        EXPECT_FALSE(Exists(folder / "$$$4.tmp"));
      }
      EXPECT_EQ(ReadText(path), "new");
      EXPECT_EQ(fs::is_symlink(path), !c.points_to.empty());
      if (dangling) {
        EXPECT_EQ(ReadText(folder / "elsewhere/new.dat"), "new");
      } else {
        EXPECT_EQ(ModeOf(path), 0640u);
      }
    }
  }
}

// A link into another file system: the new file is copied next to the one it
// replaces, then put in place there; nothing is left beside it.
TEST(FileSystemPosixTest, ReplaceThroughALinkIntoAnotherFileSystem) {
  namespace fs = std::filesystem;
  TempFolder folder;
  std::error_code error;
  const fs::path other = fs::path("/dev/shm") / ("corvane-" + std::to_string(getpid()));
  struct stat here {};
  struct stat there {};
  if (!fs::create_directory(other, error) || ::stat(folder.folder().c_str(), &here) != 0 ||
      ::stat(other.c_str(), &there) != 0 || here.st_dev == there.st_dev) {
    fs::remove_all(other, error);
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  const std::string target = other / "BARCODES.DAT";
  WriteFile(target, "old");
  ::chmod(target.c_str(), 0600);
  fs::create_symlink(target, folder / "BARCODES.DAT");
  WriteFile(folder / "$$$4.tmp", "new database");
  SystemFileSystem().Replace(folder / "$$$4.tmp", folder / "BARCODES.DAT");
  EXPECT_EQ(ReadText(target), "new database");
  EXPECT_EQ(ModeOf(target), 0600u);
  EXPECT_TRUE(fs::is_symlink(folder / "BARCODES.DAT"));
  EXPECT_FALSE(Exists(folder / "$$$4.tmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 1);
  fs::remove_all(other, error);
}

}  // namespace
}  // namespace corvane
