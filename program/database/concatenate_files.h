// Joins whole files into one new file, by the system's in-kernel copy where it has one
// and through a 4 MiB buffer otherwise. The output is on the disk when it returns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace corvane {

// The chunk of the buffered copy: every chunk of a source but its last has this size.
inline constexpr std::size_t kCopyChunkSize = std::size_t{4} << 20;

enum class CopyMethod {
  // The in-kernel copy where the system has one, the buffer where it fails.
  kAuto,
  // Always the buffer.
  kBuffered,
};

// Creates output_path (truncating it) and writes the contents of the sources into
// it, in list order, with nothing between them; then flushes it to the disk and
// closes it. Throws JobError naming the file and the reason on any failure, leaving
// the output incomplete.
void ConcatenateFiles(const std::string& output_path, const std::vector<std::string>& sources,
                      CopyMethod method = CopyMethod::kAuto);

}  // namespace corvane
