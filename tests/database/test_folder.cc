// Scratch folders and whole-file helpers for the database tests.
#include "tests/database/test_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "program/job/main_form.h"
#include "program/platform/memory_file_system.h"
#include "tests/support/scripted_window.h"

namespace corvane::database_testing {
namespace fs = std::filesystem;

std::vector<std::string> TestFolder::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work_folder_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration promises no order, so the names are sorted here to let a test compare them
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Without this check a missing file would read as an empty string, and a test that expects an
  // empty file would pass on one that was never written.
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

int OpenFileCount() {
#ifdef __linux__
  std::error_code error;
  auto entries = fs::directory_iterator("/proc/self/fd", error);
  // The error_code overload reports failure here instead of throwing, so a system without a
  // readable /proc gives -1, as other platforms do.
  if (error) return -1;
  // The iterator's own descriptor is counted in every call alike.
  return static_cast<int>(std::distance(entries, fs::directory_iterator()));
#else
  return -1;
#endif
}

// Drives a whole MainForm job over a MemoryFileSystem: the scripted window supplies the layout
// choice, the input is stored as db.txt, and the finished database is read back under
// kDatabaseFileName. A failed job throws with the form's last error, so a test never goes on with
// partial output.
std::string CompileDatabase(bool version3, const std::string& input) {
  // The job runs in memory: the tests compile many small databases.
  MemoryFileSystem files;
  test_support::ScriptedWindow window;
  window.version3 = version3;
  FixedLocale locale;
  MainForm form(window, locale, files);
  const std::string path = "db.txt";
  files.SetFile(path, input);
  if (!form.RunCompileJob(path)) throw std::runtime_error("job failed: " + form.last_error());
  return files.Contents(kDatabaseFileName);
}

}  // namespace corvane::database_testing
