// The compile job alone, with no form and no window: a request in, what it tells its
// observer, and the result out. The observer has no options to read, so whatever the
// database shows came from the request.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "program/job/compile_job.h"
#include "program/job/job_observer.h"
#include "program/platform/memory_file_system.h"

namespace corvane {
namespace {

constexpr char kInput[] = "work/db.txt";
constexpr char kDatabase[] = "work/BARCODES.DAT";
constexpr char kLog[] = "work/ERRORS.LOG";
constexpr char kPrevious[] = "previous database";

// What a job tells the one who runs it, and nothing else to answer.
class RecordingObserver : public JobObserver {
 public:
  void SetStatusText(const std::string& text) override { statuses.push_back(text); }
  void SetProgressMaximum(std::int64_t value) override { maximum = value; }
  void SetProgressValue(std::int64_t value) override { this->value = value; }
  void SetProgressRecords(std::int64_t value) override { records = value; }
  void ProcessPendingEvents() override {
    ++yields;
    if (on_yield) on_yield(yields);
  }
  void Repaint() override {}
  void LogWritten(const std::string& path) override { logs.push_back(path); }

  std::vector<std::string> statuses;
  std::vector<std::string> logs;
  std::int64_t maximum = -1;
  std::int64_t value = -1;
  std::int64_t records = -1;
  int yields = 0;
  std::function<void(int)> on_yield;
};

TEST(CompileEngineTest, RequestInResultOut) {
  const std::string v1_sentinel = std::string(20, ' ') + ";\r";
  const struct {
    const char* name;
    const char* input;  // nullptr: there is none
    bool version3;
    bool cancel_at_first_yield;
    JobOutcome outcome;
    bool in_place;
    std::int64_t records;
    std::int64_t errors;
    std::string message_start;
    bool wrote_log;
    // The database afterwards, where it is exact.
    std::string database;
  } cases[] = {
      {"completed, version 3", "12;Tea\r\n12a;Tea\r\n4294967297;Milk\r\n", true, false,
       JobOutcome::kCompleted, true, 3, 1, "", true, ""},
      // The version comes from the request: the sentinel of version 1 heads the database.
      {"completed, version 1", "12;Tea\r\n", false, false, JobOutcome::kCompleted, true, 1, 0, "",
       true, v1_sentinel + "12;Tea\r"},
      {"no record accepted", "abc;Tea\r\n", true, false, JobOutcome::kNoRecordAccepted, false, 1, 1,
       "No record was accepted", true, kPrevious},
      {"failed", nullptr, true, false, JobOutcome::kFailed, false, 0, 0,
       "cannot open 'work/db.txt'", false, kPrevious},
      // The first yield comes before the first batch, which still runs to its end.
      {"cancelled", "12;Tea\r\n13;Milk\r\n", true, true, JobOutcome::kCancelled, false, 2, 0, "",
       true, kPrevious},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    if (c.input != nullptr) memory.SetFile(kInput, c.input);
    memory.SetFile(kDatabase, kPrevious);
    CompileRequest request;
    request.input_path = kInput;
    request.options.version3 = c.version3;
    request.tuning.workers = 0;
    RecordingObserver observer;
    const FixedLocale locale;
    CompileJob job(request, observer, locale, memory);
    observer.on_yield = [&](int n) {
      if (c.cancel_at_first_yield && n == 1) job.Cancel();
    };
    EXPECT_FALSE(job.running());
    const CompileResult result = job.Run();
    EXPECT_FALSE(job.running());

    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.database_in_place, c.in_place);
    EXPECT_EQ(result.records, c.records);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(result.message.rfind(c.message_start, 0), 0u) << result.message;
    EXPECT_EQ(result.message.empty(), c.message_start.empty()) << result.message;
    EXPECT_EQ(result.work_folder, "work/");
    EXPECT_EQ(result.wrote_log, c.wrote_log);
    EXPECT_EQ(observer.logs,
              c.wrote_log ? std::vector<std::string>{kLog} : std::vector<std::string>{});
    const std::string& database = memory.Contents(kDatabase);
    if (!c.database.empty()) {
      EXPECT_EQ(database, c.database);
    }
    EXPECT_EQ(database != kPrevious, c.in_place);
    if (c.outcome == JobOutcome::kCompleted) {
      // The progress ends full, with the lines counted.
      EXPECT_EQ(observer.value, observer.maximum);
      EXPECT_EQ(observer.records, result.records);
    }
    if (c.wrote_log) {
      EXPECT_EQ(observer.statuses.front(), "Processing: 0 errors.");
    } else {
      EXPECT_TRUE(observer.statuses.empty());
    }
  }
}

}  // namespace
}  // namespace corvane
