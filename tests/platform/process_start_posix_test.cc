// Programs started on a POSIX system: arguments reach them as they are, with no shell in
// between, and a program that is not there is a failure to start.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "program/platform/process_start.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::TempFolder;

// Waits up to ten seconds for path to exist.
bool AppearsSoon(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!test_support::Exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(StartProcessTest, ArgumentsAreNotSeenByAShell) {
  TempFolder dir;
  const std::string name = "a b \"c\" $(touch x) ; * 'd'";
  ASSERT_TRUE(StartProcess("touch", {dir / name, dir / "-plain"}));
  EXPECT_TRUE(AppearsSoon(dir / "-plain"));
  EXPECT_TRUE(AppearsSoon(dir / name));
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"-plain", name}));
}

TEST(StartProcessTest, ProgramThatIsNotThereFailsToStart) {
  TempFolder dir;
  EXPECT_FALSE(StartProcess("corvane-no-such-program", {}));
  EXPECT_FALSE(StartProcess(dir / "missing", {"x"}));
  test_support::WriteFile(dir / "not-a-program", "text\n");
  EXPECT_FALSE(StartProcess(dir / "not-a-program", {}));
}

}  // namespace
}  // namespace corvane
