// The power-cut double itself: what it keeps after a cut is what the job's crash tests
// rely on, so that a missing sync shows there as a lost or partial database.
#include "program/platform/power_cut_file_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/platform/memory_file_system.h"
#include "program/platform/output_file.h"

namespace corvane {
namespace {

// The contents of path in each state ("-" where it is missing).
std::vector<std::string> Versions(const std::vector<DiskState>& states, const std::string& path) {
  std::vector<std::string> versions;
  for (const DiskState& state : states) {
    const auto found = state.find(path);
    versions.push_back(found == state.end() ? "-" : found->second);
  }
  return versions;
}

using Strings = std::vector<std::string>;

// Data counts once synced, an entry once its folder is; until then a cut may keep any
// first part of the entry changes.
TEST(PowerCutFileSystemTest, KeepsWhatWasSyncedAndFirstPartsOfTheRest) {
  MemoryFileSystem memory;
  memory.SetFile("f/db", "old");
  memory.SetFile("f/gone", "x");
  PowerCutFileSystem fs(memory);
  fs.DeleteIfPresent("f/gone");
  EXPECT_EQ(Versions(fs.StatesAfterPowerCut(), "f/gone"), (Strings{"x", "-"}));

  std::unique_ptr<WritableFile> file = fs.CreateOutput("f/tmp");
  file->Append("new", 3);
  EXPECT_EQ(Versions(fs.StatesAfterPowerCut(), "f/tmp"), (Strings{"-", "-", ""}));
  file->Sync();
  file->Append("er", 2);  // not synced: lost in a cut
  file->Close();
  EXPECT_EQ(Versions(fs.StatesAfterPowerCut(), "f/tmp"), (Strings{"-", "-", "new"}));

  fs.Replace("f/tmp", "f/db");
  EXPECT_EQ(Versions(fs.StatesAfterPowerCut(), "f/db"), (Strings{"old", "old", "old", "new"}));
  EXPECT_EQ(Versions(fs.StatesAfterPowerCut(), "f/tmp"), (Strings{"-", "-", "new", "-"}));
  fs.SyncFolder("f/");
  EXPECT_EQ(Versions(fs.StatesAfterPowerCut(), "f/db"), (Strings{"new"}));
  EXPECT_EQ(memory.Contents("f/db"), "newer");
}

// A file renamed over the database before its data was synced: a cut may leave the
// new name with none of the data, the fault that a sync before the rename prevents.
TEST(PowerCutFileSystemTest, RenameBeforeTheDataSyncMayLeaveAnEmptyFile) {
  MemoryFileSystem memory;
  memory.SetFile("f/db", "old");
  PowerCutFileSystem fs(memory);
  int steps = 0;
  fs.after_step = [&] { ++steps; };
  OutputFile file = OutputFile::Create(fs, "f/tmp");
  file.Write("new");
  file.Close();
  fs.Replace("f/tmp", "f/db");
  EXPECT_EQ(Versions(fs.StatesAfterPowerCut(), "f/db"), (Strings{"old", "old", ""}));
  EXPECT_EQ(steps, 3);  // create, write, rename
}

}  // namespace
}  // namespace corvane
