// A power cut at every step of a job: each file keeps only what was synced and the
// folder only the entries it was synced with (or a first part of the changes since).
// After any cut BARCODES.DAT is the previous database or the complete new one, never
// missing or partial; once a job has completed, only the new one; and the next job
// after a cut completes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "program/builders/record_writer.h"
#include "program/job/main_form.h"
#include "program/platform/memory_file_system.h"
#include "program/platform/power_cut_file_system.h"
#include "tests/support/scripted_window.h"

namespace corvane {
namespace {

using test_support::ScriptedWindow;

constexpr char kFolder[] = "work/";
constexpr char kPrevious[] = "previous database";
const std::string kInput = "work/db.txt";
const std::string kDatabase = "work/BARCODES.DAT";

std::string InputText() {
  std::string text;
  for (int i = 1; i <= 3000; ++i) {
    text += std::to_string(i * 7919) + ";Item " + std::to_string(i) + "\r\n";
    if (i % 500 == 0) text += "x;Bad\r\n";
  }
  return text;
}

// Runs one job over fs; true when it completed.
bool RunJob(FileSystem& fs, bool version3, bool count_first) {
  ScriptedWindow window;
  window.version3 = version3;
  FixedLocale locale;
  MainForm form(window, locale, fs);
  form.set_tuning(JobTuning{.count_first = count_first, .workers = 0});
  return form.RunCompileJob(kInput);
}

struct Case {
  const char* name;
  bool version3;
  bool count_first;
};

TEST(PowerCutTest, DatabaseIsOldOrNewAfterACutAtEveryStep) {
  const Case kCases[] = {
      {"version 1", false, false},
      {"version 3 written in place", true, true},
      {"version 3 from section files", true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem reference;
    reference.SetFile(kInput, InputText());
    ASSERT_TRUE(RunJob(reference, c.version3, c.count_first));
    const std::string fresh = reference.Contents(kDatabase);

    MemoryFileSystem memory;
    memory.SetFile(kInput, InputText());
    memory.SetFile(kDatabase, kPrevious);
    PowerCutFileSystem disk(memory);
    int cuts = 0;
    int old_kept = 0;
    int new_found = 0;
    std::set<DiskState> after_cuts;
    disk.after_step = [&] {
      for (DiskState& state : disk.StatesAfterPowerCut()) {
        ++cuts;
        const auto database = state.find(kDatabase);
        if (database == state.end()) {
          ADD_FAILURE() << "a cut leaves no " << kDatabase;
        } else if (database->second == kPrevious) {
          ++old_kept;
        } else if (database->second == fresh) {
          ++new_found;
        } else {
          ADD_FAILURE() << "a cut leaves a " << kDatabase << " of " << database->second.size()
                        << " bytes, neither the previous one nor the new one of " << fresh.size();
        }
        after_cuts.insert(std::move(state));
      }
    };
    ASSERT_TRUE(RunJob(disk, c.version3, c.count_first));
    disk.after_step = nullptr;
    EXPECT_GT(old_kept, 0);
    EXPECT_GT(new_found, 0);
    for (const DiskState& state : disk.StatesAfterPowerCut()) {
      EXPECT_TRUE(state.at(kDatabase) == fresh) << "a cut after the job completed undid it";
    }
    std::printf("%s: %d cuts, %d kept the previous database, %d found the new one\n", c.name, cuts,
                old_kept, new_found);

    // Whatever a cut left, the next job clears it away and completes.
    for (const DiskState& state : after_cuts) {
      MemoryFileSystem restarted;
      for (const auto& [path, bytes] : state) restarted.SetFile(path, bytes);
      ASSERT_TRUE(RunJob(restarted, c.version3, c.count_first));
      EXPECT_TRUE(restarted.Contents(kDatabase) == fresh);
      for (const char* name : kTempFileNames) {
        EXPECT_FALSE(restarted.Exists(kFolder + std::string(name))) << name;
      }
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace corvane
