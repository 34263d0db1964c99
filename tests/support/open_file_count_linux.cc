// OpenFileCount where /proc lists a process's descriptors.
#include <filesystem>
#include <iterator>

#include "tests/support/temp_folder.h"

namespace corvane::test_support {

int OpenFileCount() {
  std::error_code error;
  auto entries = std::filesystem::directory_iterator("/proc/self/fd", error);
  if (error) return -1;
  // The iterator's own descriptor is counted in every call alike.
  return static_cast<int>(std::distance(entries, std::filesystem::directory_iterator()));
}

}  // namespace corvane::test_support
