// A temporary folder for one test, removed with everything in it afterwards, and
// whole-file helpers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::test_support {

class TempFolder {
 public:
  // A new folder of a random name, made by this call, readable by its owner only where
  // the system has such modes.
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  // The folder with a trailing separator, as the job's work folder has it.
  std::string folder() const { return path_.string() + "/"; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path path_;
};

// The bytes of the file at path, in one read; throws std::runtime_error when it cannot
// be read, so that a missing file is never taken for an empty one.
std::string ReadFile(const std::string& path);
// Makes path hold bytes; throws std::runtime_error when it cannot.
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// Open file descriptors of this process; -1 where the system does not tell.
int OpenFileCount();

}  // namespace corvane::test_support
