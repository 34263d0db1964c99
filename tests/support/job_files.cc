// The folder checks shared by the tests of whole jobs.
#include "tests/support/job_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "program/builders/record_writer.h"
#include "program/job/job_log.h"
#include "tests/support/temp_folder.h"

namespace corvane::test_support {

// Goes through kTempFileNames in order, so the result has that order and is empty when none is
// there.
std::vector<std::string> TempFilesIn(const std::string& folder) {
  std::vector<std::string> present;
  for (const char* name : kTempFileNames) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as present. A status that
    // cannot be read is not not_found either and is listed too.
    if (std::filesystem::symlink_status(folder + "/" + name, error).type() !=
        std::filesystem::file_type::not_found) {
      present.push_back(name);
    }
  }
  return present;
}

// Polls every 2 ms on the steady clock, which changes of the system time do not move. True means
// only that the path exists, not that its writer has finished.
bool WaitForFile(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!Exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The placeholders let callers compare a missing database or a folder in its place like ordinary
// contents.
std::string DatabaseIn(const std::string& folder) {
  const std::string path = folder + "/" + kDatabaseFileName;
  if (!Exists(path)) return "<none>";
  if (std::filesystem::is_directory(path)) return "<folder>";
  return ReadFile(path);
}

void ExpectFailedKeepingDatabase(const CliResult& result, const std::string& folder,
                                 const std::string& previous_database,
                                 const std::vector<std::string>& mentions) {
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_FALSE(result.HasSanitizerReport()) << result.err;
  const std::string error = result.ErrorLine();
  EXPECT_FALSE(error.empty()) << "no \"Error: \" line in:\n" << result.err;
  for (const std::string& text : mentions) {
    EXPECT_NE(error.find(text), std::string::npos) << "\"" << text << "\" not in: " << error;
  }
  const std::string database = DatabaseIn(folder);
  // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not the databases'
  // bytes.
  EXPECT_TRUE(database == previous_database) << "BARCODES.DAT changed: " << database.size()
                                             << " bytes instead of " << previous_database.size();
  EXPECT_EQ(TempFilesIn(folder), std::vector<std::string>()) << "temporary files left behind";
}

// The ASSERT checks return from this function at once, because the offsets after them are valid
// only when the text was found.
void ExpectLogEndsWithFailure(const CliResult& result, const std::string& folder) {
  const std::string log = ReadFile(folder + "/" + kLogFileName);
  EXPECT_EQ(log.rfind("File: ", 0), 0u) << log.substr(0, 200);
  const std::string error = result.ErrorLine();
  ASSERT_EQ(error.rfind("Error: ", 0), 0u) << result.err;
  const std::string lead = "\r\n\r\nJob failed at ";
  // Searches from the end, so the last failure block is the one checked.
  const std::size_t failed = log.rfind(lead);
  ASSERT_NE(failed, std::string::npos)
      << "no failure block in the log: ..."
      << log.substr(log.size() - std::min<std::size_t>(log.size(), 300));
  // The time stamp, then the reason as the "Error: " line gives it.
  const std::string block = log.substr(failed + lead.size());
  const std::size_t stamp_end = block.find(".\r\n\r\n");
  ASSERT_NE(stamp_end, std::string::npos) << block;
  // The first line break must follow the stamp's full stop directly, which keeps the stamp on one
  // line.
  EXPECT_EQ(block.find_first_of("\r\n"), stamp_end + 1) << block;
  // 5 is the length of ".\r\n\r\n" and 7 that of "Error: ". For "Error: cannot open 'a'" the log
  // must end in "cannot open 'a'\r\n" with nothing behind it.
  EXPECT_EQ(block.substr(stamp_end + 5), error.substr(7) + "\r\n");
}

}  // namespace corvane::test_support
