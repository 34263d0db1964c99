/*
 * Gives a test its own randomly named folder under the system's temporary directory and deletes it
 * with the object, and reads and writes whole files as binary. The constructor and the file
 * helpers report failure by throwing, while the destructor discards the errors of its cleanup.
 */
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

namespace corvane::test_support {
namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const auto base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A name already taken makes create_directory return false, and the next attempt draws
    // another.
    auto candidate = base / ("corvane-" + std::to_string(random() % 1000000000000ull));
    // create_directory reports whether this call made the folder.
    if (fs::create_directory(candidate)) {
      fs::permissions(candidate, fs::perms::owner_all);
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder in " + base.string());
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // A test may have taken the owner's rights away, and without them remove_all could not empty the
  // folder.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives entries in no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // Opened at the end, the stream's position is the file's size; a failed open gives -1.
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size < 0) throw std::runtime_error("cannot read " + path);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Cuts the string to the bytes really read, in case the file shrank after it was measured.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) { return fs::exists(path); }

}  // namespace corvane::test_support
