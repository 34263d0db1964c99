// A disk that fills up under corvane-cli, for real: a file-size limit on the child
// (writes fail with EFBIG) and, when the test may mount, a small tmpfs (ENOSPC). The
// limits are chosen from a clean run so that each case fails in the step it names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "program/layout/database_format.h"
#include "tests/reliability/fault_mounts.h"
#include "tests/support/cli_process.h"
#include "tests/support/job_files.h"
#include "tests/support/temp_folder.h"

namespace corvane::reliability {
namespace {

using test_support::CliResult;
using test_support::ExpectFailedKeepingDatabase;
using test_support::ExpectLogEndsWithFailure;
using test_support::GenerateDatabaseText;
using test_support::ReadFile;
using test_support::RunCli;
using test_support::TempFilesIn;
using test_support::TempFolder;
using test_support::WriteFile;

const std::string kPrevious = "previous database\r";
constexpr std::int64_t kPage = 4096;

std::int64_t Pages(std::int64_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

// What a clean run of one input makes.
struct CleanRun {
  std::string version1;
  std::string version3;
  std::int64_t log_size = 0;
  // Section files of the version 3 job.
  std::int64_t key_table = 0;
  std::int64_t text_section = 0;
};

class DiskFullTest : public ::testing::Test {
 protected:
  // Compiles the input once without faults, in a scratch folder, to learn the sizes.
  void SetUp() override {
    if (clean_ != nullptr) return;
    static const std::string input = GenerateDatabaseText(3 << 20, 11);
    static CleanRun clean;
    TempFolder scratch;
    WriteFile(scratch / "db.txt", input);
    CliResult v1 = RunCli(CORVANE_CLI, {scratch / "db.txt", "/1"});
    ASSERT_EQ(v1.exit_status, 0) << v1.err;
    clean.version1 = ReadFile(scratch / "BARCODES.DAT");
    CliResult v3 = RunCli(CORVANE_CLI, {scratch / "db.txt"});
    ASSERT_EQ(v3.exit_status, 0) << v3.err;
    clean.version3 = ReadFile(scratch / "BARCODES.DAT");
    ASSERT_GE(static_cast<std::int64_t>(clean.version3.size()), kHeaderSize);
    clean.log_size = static_cast<std::int64_t>(ReadFile(scratch / "ERRORS.LOG").size());
    const char* header = clean.version3.data();
    clean.key_table =
        DecodeInt32(header + kHeaderPointerTableField) - DecodeInt32(header + kHeaderKeyTableField);
    clean.text_section = static_cast<std::int64_t>(clean.version3.size()) -
                         DecodeInt32(header + kHeaderTextSectionField);
    input_ = &input;
    clean_ = &clean;
  }

  static const std::string* input_;
  static const CleanRun* clean_;
};

const std::string* DiskFullTest::input_ = nullptr;
const CleanRun* DiskFullTest::clean_ = nullptr;

struct FullDiskCase {
  const char* name;
  bool version3;
  // Where the job must fail, and the system's reason.
  std::vector<std::string> mentions;
};

TEST_F(DiskFullTest, FileSizeLimitFailsTheJobAndKeepsThePreviousDatabase) {
  const auto database3 = static_cast<std::int64_t>(clean_->version3.size());
  const auto database1 = static_cast<std::int64_t>(clean_->version1.size());
  // A version 3 job writes each section straight to its place in $$$4.tmp: the text
  // section first reaches beyond a limit below the tables' end, the last record
  // beyond one a byte short.
  const struct {
    FullDiskCase fault;
    std::int64_t limit;
  } cases[] = {
      {{"within the tables", true, {"$$$4.tmp", "File too large"}}, clean_->key_table / 2},
      {{"within the text section", true, {"$$$4.tmp", "File too large"}},
       database3 - clean_->text_section / 2},
      {{"last byte of the database", true, {"$$$4.tmp", "File too large"}}, database3 - 1},
      {{"version 1 records", false, {"$$$4.tmp", "File too large"}}, database1 / 2},
      {{"last version 1 byte", false, {"$$$4.tmp", "File too large"}}, database1 - 1},
  };
  ASSERT_LT(clean_->log_size, cases[0].limit);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault.name);
    TempFolder dir;
    WriteFile(dir / "db.txt", *input_);
    WriteFile(dir / "BARCODES.DAT", kPrevious);
    const std::string version = c.fault.version3 ? "/3" : "/1";
    CliResult failed = RunCli(CORVANE_CLI, {dir / "db.txt", version}, {.file_size_limit = c.limit});
    ExpectFailedKeepingDatabase(failed, dir / "", kPrevious, c.fault.mentions);
    ExpectLogEndsWithFailure(failed, dir / "");

    // Nothing of the failed job stands in the way of the next one.
    CliResult next = RunCli(CORVANE_CLI, {dir / "db.txt", version});
    EXPECT_EQ(next.exit_status, 0) << next.err;
    EXPECT_TRUE(ReadFile(dir / "BARCODES.DAT") ==
                (c.fault.version3 ? clean_->version3 : clean_->version1));
    EXPECT_EQ(TempFilesIn(dir / ""), std::vector<std::string>());
  }
}

TEST_F(DiskFullTest, LimitOfExactlyTheDatabaseSizeIsEnough) {
  for (const std::string* database : {&clean_->version3, &clean_->version1}) {
    const bool version3 = database == &clean_->version3;
    SCOPED_TRACE(version3 ? "version 3" : "version 1");
    TempFolder dir;
    WriteFile(dir / "db.txt", *input_);
    WriteFile(dir / "BARCODES.DAT", kPrevious);
    CliResult result = RunCli(CORVANE_CLI, {dir / "db.txt", version3 ? "/3" : "/1"},
                              {.file_size_limit = static_cast<std::int64_t>(database->size())});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(ReadFile(dir / "BARCODES.DAT") == *database);
    EXPECT_EQ(TempFilesIn(dir / ""), std::vector<std::string>());
  }
}

TEST_F(DiskFullTest, FileSizeLimitOnTheLogFailsTheJob) {
  TempFolder dir;
  // Every line rejected: the log grows to several times the input.
  WriteFile(dir / "db.txt", GenerateDatabaseText(400 << 10, 12, 1));
  WriteFile(dir / "BARCODES.DAT", kPrevious);
  CliResult failed = RunCli(CORVANE_CLI, {dir / "db.txt"}, {.file_size_limit = 256 << 10});
  ExpectFailedKeepingDatabase(failed, dir / "", kPrevious, {"ERRORS.LOG", "File too large"});
}

TEST_F(DiskFullTest, FullTmpfsFailsTheJobAndKeepsThePreviousDatabase) {
  // Room for the input, the previous database, the log, and a page per other file.
  const std::int64_t base = Pages(static_cast<std::int64_t>(input_->size())) +
                            Pages(static_cast<std::int64_t>(kPrevious.size())) +
                            Pages(clean_->log_size) + 8 * kPage;
  const auto database3 = static_cast<std::int64_t>(clean_->version3.size());
  const auto database1 = static_cast<std::int64_t>(clean_->version1.size());
  const struct {
    FullDiskCase fault;
    std::int64_t size;
  } cases[] = {
      {{"version 3 database", true, {"$$$4.tmp", "No space left on device"}}, base + database3 / 2},
      {{"version 1 records", false, {"$$$4.tmp", "No space left on device"}}, base + database1 / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault.name);
    TempFolder outer;
    const std::string mount_point = outer / "disk";
    std::filesystem::create_directory(mount_point);
    ScopedMount disk = ScopedMount::Tmpfs(mount_point, c.size);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    WriteFile(mount_point + "/db.txt", *input_);
    WriteFile(mount_point + "/BARCODES.DAT", kPrevious);
    ASSERT_EQ(ReadFile(mount_point + "/db.txt").size(), input_->size()) << "tmpfs too small";
    CliResult failed =
        RunCli(CORVANE_CLI, {mount_point + "/db.txt", c.fault.version3 ? "/3" : "/1"});
    ExpectFailedKeepingDatabase(failed, mount_point, kPrevious, c.fault.mentions);
    // The temporary files are gone before the log is ended: it has room for its end.
    ExpectLogEndsWithFailure(failed, mount_point);
  }
}

}  // namespace
}  // namespace corvane::reliability
