// corvane-cli against a file system that refuses: a read-only work folder, an input it
// cannot open or read, a folder as the input, folders in the place of its files, and
// hostile input lines. Root passes permission checks, so as root the faults come from
// read-only mounts, an unprivileged child or a file whose read() fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/reliability/fault_mounts.h"
#include "tests/support/cli_process.h"
#include "tests/support/job_files.h"
#include "tests/support/temp_folder.h"

namespace corvane::reliability {
namespace {

using test_support::CliOptions;
using test_support::CliResult;
using test_support::ExpectFailedKeepingDatabase;
using test_support::GenerateDatabaseText;
using test_support::GiveToUnprivilegedUser;
using test_support::ReadFile;
using test_support::RunCli;
using test_support::TempFilesIn;
using test_support::TempFolder;
using test_support::UnprivilegedRunUnavailable;
using test_support::WriteFile;

const std::string kPrevious = "previous database\r";
const std::string kRecords = "12;Tea\r\n4294967297;Milk;Dairy\r\n";

class FileFaultTest : public ::testing::Test {
 protected:
  FileFaultTest() {
    WriteFile(input(), kRecords);
    WriteFile(dir / "BARCODES.DAT", kPrevious);
  }
  std::string input() const { return dir / "db.txt"; }
  std::string folder() const { return dir / ""; }

  TempFolder dir;
};

TEST_F(FileFaultTest, ReadOnlyWorkFolderFailsBeforeTouchingAnything) {
  WriteFile(dir / "ERRORS.LOG", "old log");
  CliOptions limits;
  ScopedMount view = ScopedMount::ReadOnlyView(dir / "");
  if (!view.mounted()) {
    if (std::string why = UnprivilegedRunUnavailable(CORVANE_CLI); !why.empty())
      GTEST_SKIP() << why;
    ASSERT_EQ(chmod((dir / "").c_str(), 0555), 0);
    limits.unprivileged = true;
    if (geteuid() != 0 && access((dir / "").c_str(), W_OK) == 0) {
      GTEST_SKIP() << "the folder stays writable for this user";
    }
  }
  for (const char* version : {"/3", "/1"}) {
    SCOPED_TRACE(version);
    CliResult result = RunCli(CORVANE_CLI, {input(), version}, limits);
    ExpectFailedKeepingDatabase(result, folder(), kPrevious, {"ERRORS.LOG"});
    EXPECT_EQ(ReadFile(dir / "ERRORS.LOG"), "old log");
  }
}

TEST_F(FileFaultTest, UnreadableInputFailsAndNamesIt) {
  if (std::string why = UnprivilegedRunUnavailable(CORVANE_CLI); !why.empty()) GTEST_SKIP() << why;
  GiveToUnprivilegedUser(dir / "");
  const std::string locked = dir / "locked.txt";
  WriteFile(locked, kRecords);
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  // Write-only: open(O_RDONLY) fails for a user, and read() fails (EINVAL) for root.
  const std::string write_only = dir / "write-only.txt";
  std::filesystem::create_symlink("/proc/self/clear_refs", write_only);
  const std::string folder_input = dir / "records";
  std::filesystem::create_directory(folder_input);
  const struct {
    std::string path;
    bool unprivileged;
    std::vector<std::string> mentions;
  } cases[] = {
      {locked, true, {"cannot open '" + locked + "'", "Permission denied"}},
      {write_only, false, {"'" + write_only + "'"}},
      {folder_input, false, {"'" + folder_input + "'", "Is a directory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    for (const char* version : {"/3", "/1"}) {
      CliResult result = RunCli(CORVANE_CLI, {c.path, version}, {.unprivileged = c.unprivileged});
      ExpectFailedKeepingDatabase(result, folder(), kPrevious, c.mentions);
    }
  }
}

TEST_F(FileFaultTest, FolderInThePlaceOfAJobFileFailsTheJob) {
  const struct {
    const char* name;
    bool with_content;
    const char* version;
  } cases[] = {
      {"BARCODES.DAT", true, "/3"},
      {"BARCODES.DAT", false, "/1"},
      {"ERRORS.LOG", true, "/3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.version);
    TempFolder work;
    WriteFile(work / "db.txt", kRecords);
    const std::string obstacle = work / c.name;
    std::filesystem::create_directory(obstacle);
    if (c.with_content) WriteFile(obstacle + "/keep", "kept");
    const std::string previous = std::string(c.name) == "BARCODES.DAT" ? "<folder>" : kPrevious;
    if (previous == kPrevious) WriteFile(work / "BARCODES.DAT", kPrevious);

    CliResult result = RunCli(CORVANE_CLI, {work / "db.txt", c.version});
    ExpectFailedKeepingDatabase(result, work / "", previous, {c.name});
    EXPECT_TRUE(std::filesystem::is_directory(obstacle));
    if (c.with_content) {
      EXPECT_EQ(ReadFile(obstacle + "/keep"), "kept");
    }
  }
}

TEST_F(FileFaultTest, InputThatIsAJobFileIsRefusedAndKept) {
  // Each is deleted or replaced by a job: as its input it would be lost.
  const struct {
    const char* input;   // the path given, in the work folder
    const char* target;  // the file it is (a link names another)
  } cases[] = {
      {"$$$3.tmp", "$$$3.tmp"},          {"$$$0.tmp", "$$$0.tmp"},
      {"ERRORS.LOG", "ERRORS.LOG"},      {"BARCODES.DAT", "BARCODES.DAT"},
      {"link-to-log.txt", "ERRORS.LOG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    for (const char* version : {"/3", "/1"}) {
      TempFolder work;
      WriteFile(work / c.target, kRecords);
      if (std::string(c.input) != c.target) {
        std::filesystem::create_symlink(c.target, work / c.input);
      }
      CliResult result = RunCli(CORVANE_CLI, {work / c.input, version});
      EXPECT_EQ(result.exit_status, 1) << result.err;
      EXPECT_NE(result.ErrorLine().find("'" + work / c.input + "'"), std::string::npos)
          << result.err;
      EXPECT_NE(result.ErrorLine().find(c.target), std::string::npos) << result.err;
      EXPECT_EQ(ReadFile(work / c.target), kRecords);
      std::vector<std::string> left = TempFilesIn(work / "");
      std::erase(left, std::string(c.target));
      EXPECT_EQ(left, std::vector<std::string>());
    }
  }
}

TEST_F(FileFaultTest, TooFewFileDescriptorsFailsAnyOpen) {
#ifdef CORVANE_CLI_SANITIZED
  // UBSan's vptr check opens a pipe of its own to probe memory; without a free
  // descriptor it reports every first virtual call as a bad object.
  GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
  // A job holds seven descriptors at most: the standard three, the lock of its folder,
  // the input, the log and $$$4.tmp; a version 3 job, between its two passes, the
  // input twice.
  WriteFile(input(), GenerateDatabaseText(256 << 10, 5, 50));
  for (const char* version : {"/3", "/1"}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(RunCli(CORVANE_CLI, {input(), version}).exit_status, 0);
    const std::string complete = ReadFile(dir / "BARCODES.DAT");
    int failed = 0;
    for (int limit = 4; limit <= 9; ++limit) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      WriteFile(dir / "BARCODES.DAT", kPrevious);
      CliResult result = RunCli(CORVANE_CLI, {input(), version}, {.open_files_limit = limit});
      if (result.exit_status == 0) {
        EXPECT_TRUE(ReadFile(dir / "BARCODES.DAT") == complete);
        EXPECT_EQ(TempFilesIn(folder()), std::vector<std::string>());
      } else {
        ++failed;
        ExpectFailedKeepingDatabase(result, folder(), kPrevious, {"Too many open files"});
      }
    }
    EXPECT_EQ(failed, 3);
  }
}

TEST_F(FileFaultTest, HostileLineAfterManyBatches) {
  // 0x85 becomes " , ": 12,000 of them make a description longer than a version 3
  // text record may be, after three full batches have reached the section files.
  std::string text;
  for (int i = 0; i < 3072; ++i) text += std::to_string(i + 1) + ";Good \xBD\r\n";
  text += "77;" + std::string(12000, '\x85') + "\r\n";
  text += std::string("88;Tail\0with NUL\r\n", 18) + "99;Last\r\n";
  WriteFile(input(), text);

  // Version 3 rejects it as it rejects the NUL, and goes on.
  CliResult v3 = RunCli(CORVANE_CLI, {input(), "/3"});
  EXPECT_EQ(v3.exit_status, 0) << v3.err;
  EXPECT_FALSE(v3.HasSanitizerReport()) << v3.err;
  const std::string log = ReadFile(dir / "ERRORS.LOG");
  EXPECT_NE(log.find("Record 3,073: Record is too long for the database. Record omitted from "
                     "output file.\r\n\"77;" +
                     std::string(1021, '\x85') + "...\"\r\n\r\nRecord 3,074: "),
            std::string::npos);
  EXPECT_NE(log.find("3,075 records processed; 2 records omitted due to errors."),
            std::string::npos);

  // Version 1 has no record length limit: the same input compiles.
  CliResult v1 = RunCli(CORVANE_CLI, {input(), "/1"});
  EXPECT_EQ(v1.exit_status, 0) << v1.err;
  EXPECT_FALSE(v1.HasSanitizerReport()) << v1.err;
  const std::string database = ReadFile(dir / "BARCODES.DAT");
  std::string commas;
  for (int i = 0; i < 12000; ++i) commas += " , ";
  commas.pop_back();  // trailing spaces are trimmed
  EXPECT_NE(database.find("77;" + commas + "\r99;Last\r"), std::string::npos);
  EXPECT_EQ(TempFilesIn(folder()), std::vector<std::string>());
}

}  // namespace
}  // namespace corvane::reliability
