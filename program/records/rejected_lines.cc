// The likely reason why every line of a job was rejected.
#include "program/records/rejected_lines.h"

#include <cstddef>

namespace corvane {
namespace {

// Text in UTF-16 puts a NUL byte beside nearly every Latin character: of the bytes at
// one parity at least three in four are NUL, of those at the other at most one in
// eight. A binary file's runs of zeros fill both parities.
bool LooksLikeUtf16(std::string_view line) {
  std::size_t nul[2] = {0, 0};
  for (std::size_t i = 0; i < line.size(); ++i) nul[i % 2] += line[i] == '\0';
  const std::size_t size[2] = {(line.size() + 1) / 2, line.size() / 2};
  for (int p = 0; p < 2; ++p) {
    const int q = 1 - p;
    if (size[p] >= 2 && 4 * nul[p] >= 3 * size[p] && 8 * nul[q] <= size[q]) return true;
  }
  return false;
}

}  // namespace

void RejectedLineTally::Note(std::string_view line) {
  if (line.find_first_not_of('\0') == std::string_view::npos) return;
  ++lines_;
  if (LooksLikeUtf16(line)) {
    ++utf16_;
  } else if (line.find('\0') != std::string_view::npos) {
    // Binary data: any tab or comma in it means nothing.
  } else if (line.find('\t') != std::string_view::npos) {
    ++tabs_;
  } else if (line.find(',') != std::string_view::npos && line.find(';') == std::string_view::npos) {
    ++commas_;
  }
}

LikelyCause RejectedLineTally::Cause() const {
  if (2 * utf16_ > lines_) return LikelyCause::kUtf16;
  if (2 * tabs_ > lines_) return LikelyCause::kTabs;
  if (2 * commas_ > lines_) return LikelyCause::kCommas;
  return LikelyCause::kNone;
}

}  // namespace corvane
