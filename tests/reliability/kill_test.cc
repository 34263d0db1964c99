// corvane-cli killed with SIGKILL at seeded random moments of a large job, and while it
// writes each file of the new database: after each kill the database is the previous
// one or the complete new one (and both occur), and the next job removes the leftovers
// and completes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cli_process.h"
#include "tests/support/job_files.h"
#include "tests/support/temp_folder.h"

namespace corvane::reliability {
namespace {

using test_support::CliProcess;
using test_support::CliResult;
using test_support::DatabaseIn;
using test_support::GenerateDatabaseText;
using test_support::RunCli;
using test_support::TempFilesIn;
using test_support::TempFolder;
using test_support::WriteFile;

using Clock = std::chrono::steady_clock;

constexpr int kKills = 20;
// Kills added while one outcome has not occurred yet.
constexpr int kExtraKills = 10;
constexpr std::uint32_t kSeed = 20240309;
const std::string kPrevious = "previous database\r";

// A clean run of one version: its database and how long it took here.
struct Reference {
  std::string database;
  Clock::duration duration{};
};

Reference CleanRun(const std::string& input, const std::string& version) {
  const Clock::time_point start = Clock::now();
  CliResult result = RunCli(CORVANE_CLI, {input, version});
  Reference reference;
  reference.duration = Clock::now() - start;
  EXPECT_EQ(result.exit_status, 0) << result.err;
  reference.database = DatabaseIn(std::filesystem::path(input).parent_path().string());
  return reference;
}

TEST(KillTest, DatabaseIsOldOrCompleteAfterEveryKill) {
  TempFolder dir;
  const std::string input = dir / "db.txt";
  WriteFile(input, GenerateDatabaseText(20 << 20, kSeed, 97));
  const std::string versions[2] = {"/3", "/1"};
  Reference references[2];
  for (int v = 0; v < 2; ++v) {
    references[v] = CleanRun(input, versions[v]);
    ASSERT_FALSE(HasFailure());
  }
  ASSERT_NE(references[0].database, references[1].database);

  std::mt19937 random(kSeed);
  std::uniform_real_distribution<double> within(0.0, 1.0);
  int kept = 0;
  int replaced = 0;
  int with_leftovers = 0;
  int kills = 0;
  // One kill in each of kKills equal spans of a little more than a clean run, so that
  // the last steps are hit too; then, while either outcome has not occurred yet, kills
  // aimed at it (early for the previous database, late for the new one).
  for (int i = 0; i < kKills + kExtraKills; ++i) {
    double at = (i + within(random)) / kKills * 1.25;
    if (i >= kKills) {
      if (kept > 0 && replaced > 0) break;
      at = kept == 0 ? 0.3 * within(random) : 1.0 + within(random);
    }
    const int v = i % 2;
    SCOPED_TRACE("kill " + std::to_string(i) + " " + versions[v]);
    WriteFile(dir / "BARCODES.DAT", kPrevious);
    const auto delay =
        std::chrono::duration_cast<std::chrono::microseconds>(references[v].duration * at);
    CliProcess job(CORVANE_CLI, {input, versions[v]});
    std::this_thread::sleep_for(delay);
    job.Kill();
    CliResult killed = job.Wait();
    ++kills;
    EXPECT_FALSE(killed.HasSanitizerReport()) << killed.err;

    const std::string database = DatabaseIn(dir / "");
    if (database == kPrevious) {
      ++kept;
    } else {
      ++replaced;
      EXPECT_TRUE(database == references[v].database)
          << "after " << delay.count() << " us: BARCODES.DAT is neither the previous nor the "
          << "complete new database (" << database.size() << " bytes)";
    }
    if (!TempFilesIn(dir / "").empty()) ++with_leftovers;

    // The next job, of the other version, must not trip over the leftovers.
    CliResult next = RunCli(CORVANE_CLI, {input, versions[1 - v]});
    EXPECT_EQ(next.exit_status, 0) << next.err;
    EXPECT_TRUE(DatabaseIn(dir / "") == references[1 - v].database);
    EXPECT_EQ(TempFilesIn(dir / ""), std::vector<std::string>());
    if (HasFailure()) break;
  }
  // Both sides of the replacement were reached: the kills tested something.
  EXPECT_GT(kept, 0);
  EXPECT_GT(replaced, 0);
  RecordProperty("kept", kept);
  RecordProperty("replaced", replaced);
  RecordProperty("with_leftovers", with_leftovers);
  std::printf(
      "%d kills: %d kept the previous database, %d found the new one, %d left "
      "temporary files\n",
      kills, kept, replaced, with_leftovers);
}

// The size of the file at path, or -1 when there is none.
std::int64_t SizeOf(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<std::int64_t>(size);
}

// Waits until the file at path has grown between two looks, that is, is being written
// at this moment; false when it went away again first (the job moved on) or after a
// minute.
bool WaitUntilGrowing(const std::string& path) {
  const Clock::time_point deadline = Clock::now() + std::chrono::minutes(1);
  std::int64_t before = -1;
  while (Clock::now() < deadline) {
    const std::int64_t size = SizeOf(path);
    if (before >= 0 && size > before) return true;
    if (before >= 0 && size < 0) return false;
    before = size;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// A kill that lands while a file of the new database is being written: the moment is
// watched for, not guessed. The job may still finish between the look and the kill;
// such a try does not count, and the case is tried again.
TEST(KillTest, KillWhileTheDatabaseIsWrittenKeepsThePreviousOne) {
  TempFolder dir;
  const std::string input = dir / "db.txt";
  WriteFile(input, GenerateDatabaseText(20 << 20, kSeed, 97));
  const struct {
    const char* version;
    const char* file;  // watched until it grows
    const char* what;
  } cases[] = {
      {"/3", "$$$4.tmp", "the version 3 database"},
      {"/1", "$$$4.tmp", "the version 1 database"},
  };
  constexpr int kTries = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " while writing " + c.what);
    const Reference reference = CleanRun(input, c.version);
    ASSERT_FALSE(HasFailure());
    int tries = 0;
    bool landed = false;
    while (!landed && tries < kTries) {
      ++tries;
      WriteFile(dir / "BARCODES.DAT", kPrevious);
      CliProcess job(CORVANE_CLI, {input, c.version});
      const bool growing = WaitUntilGrowing(dir / c.file);
      job.Kill();
      const CliResult killed = job.Wait();
      EXPECT_FALSE(killed.HasSanitizerReport()) << killed.err;
      // The kill came before the job's end, and before the file was renamed or
      // deleted: the program documents that a killed job leaves its temporary files
      // for the next job to remove.
      landed = growing && killed.signal == SIGKILL && test_support::Exists(dir / c.file);
      if (landed) {
        EXPECT_TRUE(DatabaseIn(dir / "") == kPrevious)
            << "BARCODES.DAT changed by a job killed while it wrote " << c.file;
      }
      CliResult next = RunCli(CORVANE_CLI, {input, c.version});
      EXPECT_EQ(next.exit_status, 0) << next.err;
      EXPECT_TRUE(DatabaseIn(dir / "") == reference.database);
      EXPECT_EQ(TempFilesIn(dir / ""), std::vector<std::string>());
      if (HasFailure()) return;
    }
    EXPECT_TRUE(landed) << "no kill landed while " << c.file << " grew in " << tries << " tries";
    std::printf("%s %s: the kill landed while it grew at try %d\n", c.version, c.file, tries);
  }
}

}  // namespace
}  // namespace corvane::reliability
