// Semicolon and space runs collapsed in place, trailing spaces trimmed, CR appended.
#include "program/records/field_cleanup.h"

#include <cstddef>
#include <string>

#include "program/records/byte_scan.h"

namespace corvane {
namespace {

// Removes, from index from on, every c whose kept predecessor is also c and lies at
// index first or later. from is the first place where such a pair starts.
void CollapseRuns(std::string& line, char c, std::size_t first, std::size_t from) {
  char* data = line.data();
  const std::size_t size = line.size();
  std::size_t kept = from + 1;
  for (std::size_t i = from + 1; i < size; ++i) {
    const char byte = data[i];
    if (byte == c && kept > first && data[kept - 1] == c) continue;
    data[kept++] = byte;
  }
  line.resize(kept);
}

}  // namespace

void CleanUpFields(std::string& line) {
  if (const std::size_t pair = FindPair(line, 0, ';'); pair != line.size()) {
    CollapseRuns(line, ';', 0, pair);
  }
  if (!line.empty() && line.back() == ';') line.pop_back();

  const std::size_t separator = line.find(';');
  const std::size_t first = separator == std::string::npos ? 0 : separator + 1;
  if (const std::size_t pair = FindPair(line, first, ' '); pair != line.size()) {
    CollapseRuns(line, ' ', first, pair);
  }
}

void TerminateRecord(std::string& line) {
  if (line.empty()) return;
  std::size_t size = line.size();
  while (size > 0 && line[size - 1] == ' ') --size;
  line.resize(size);
  line.push_back('\r');
}

}  // namespace corvane
