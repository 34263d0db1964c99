// Helpers of the database tests: a scratch work folder removed afterwards, whole-file
// reads and writes, and the count of the process's open files.
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace corvane::database_testing {

// A new empty folder under the system's temporary folder, removed with its contents.
class TestFolder {
 public:
  TestFolder() : work_folder_(folder_.folder()) {}
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  // The folder with its trailing separator, as a job's work folder.
  const std::string& work_folder() const { return work_folder_; }
  std::string Path(const std::string& name) const { return work_folder_ + name; }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> Entries() const;

 private:
  test_support::TempFolder folder_;
  std::string work_folder_;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
// Open file descriptors of this process; -1 where the system does not tell.
int OpenFileCount();
// The BARCODES.DAT that a whole compile job makes of input (the bytes of a text
// database) in a scratch folder; throws std::runtime_error when the job fails.
std::string CompileDatabase(bool version3, const std::string& input);

}  // namespace corvane::database_testing
