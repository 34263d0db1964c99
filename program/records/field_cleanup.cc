// Semicolon and space runs collapsed in place, trailing spaces trimmed, CR appended.
#include "program/records/field_cleanup.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "program/records/byte_scan.h"

namespace corvane {
namespace {

// Shrinks every run of c from index from on to its first c. from is the first place
// where such a run starts. The text between runs moves down in whole stretches.
void CollapseRuns(std::string& line, char c, std::size_t from) {
  char* const data = line.data();
  const std::size_t size = line.size();
  std::size_t read = from + 1;
  std::size_t kept = from + 1;
  for (;;) {
    while (read < size && data[read] == c) ++read;
    // Up to the next run's first c, which stays; bytes from read on are still unmoved.
    const std::size_t pair = FindPair(line, read, c);
    const std::size_t stretch = (pair == size ? size : pair + 1) - read;
    std::memmove(data + kept, data + read, stretch);
    kept += stretch;
    read += stretch;
    if (pair == size) break;
  }
  line.resize(kept);
}

}  // namespace

void CleanUpFields(std::string& line, std::size_t separator) {
  // Most lines have no run behind the first ";" (in the whole line when it has none)
  // and no trailing ";": one scan shows it, and they are left as they are.
  const std::size_t runs_from = separator < line.size() ? separator : 0;
  if (FindPair(line, runs_from, ';', ' ') == line.size() && (line.empty() || line.back() != ';')) {
    return;
  }

  // No ";" stands before the first one, so no run of them starts there.
  if (const std::size_t pair = FindPair(line, separator, ';'); pair != line.size()) {
    CollapseRuns(line, ';', pair);
  }
  if (!line.empty() && line.back() == ';') line.pop_back();

  // The first ";" keeps its place: a run keeps its first ";" and nothing before it
  // moves. It is gone only if it was the trailing one.
  const std::size_t first = separator < line.size() ? separator + 1 : 0;
  if (const std::size_t pair = FindPair(line, first, ' '); pair != line.size()) {
    CollapseRuns(line, ' ', pair);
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
