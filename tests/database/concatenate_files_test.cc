// Tests of the file concatenation: sources that span several 4 MiB chunks, empty
// sources, both the in-kernel and the buffered copy, and a missing source.
#include "program/database/concatenate_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "program/job/job_error.h"
#include "tests/database/test_folder.h"

namespace corvane {
namespace {

using database_testing::ReadWholeFile;
using database_testing::TestFolder;
using database_testing::WriteWholeFile;

// Bytes that differ from chunk to chunk, so that a chunk copied twice, dropped or out
// of order shows.
std::string PatternBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

class ConcatenateFilesTest : public ::testing::TestWithParam<CopyMethod> {
 protected:
  TestFolder folder_;
};

TEST_P(ConcatenateFilesTest, JoinsSourcesOfOneAndMoreChunks) {
  const std::size_t kSizes[] = {32, 0, kCopyChunkSize, kCopyChunkSize + 1, 9000000, 8};
  std::vector<std::string> sources;
  std::string expected;
  for (const std::size_t size : kSizes) {
    const std::string bytes = PatternBytes(size, static_cast<std::uint32_t>(sources.size() + 1));
    sources.push_back(folder_.Path("source" + std::to_string(sources.size())));
    WriteWholeFile(sources.back(), bytes);
    expected += bytes;
  }
  const std::string output = folder_.Path("joined");
  WriteWholeFile(output, "old contents, longer than nothing");
  ConcatenateFiles(output, sources, GetParam());
  const std::string joined = ReadWholeFile(output);
  ASSERT_EQ(joined.size(), expected.size());
  EXPECT_TRUE(joined == expected);
  // The sources stay as they were.
  EXPECT_EQ(ReadWholeFile(sources[3]).size(), kCopyChunkSize + 1);
}

TEST_P(ConcatenateFilesTest, NoSourcesGiveAnEmptyFile) {
  ConcatenateFiles(folder_.Path("joined"), {}, GetParam());
  EXPECT_EQ(ReadWholeFile(folder_.Path("joined")), "");
}

TEST_P(ConcatenateFilesTest, MissingSourceIsNamed) {
  WriteWholeFile(folder_.Path("first"), "abc");
  const std::string missing = folder_.Path("missing");
  try {
    ConcatenateFiles(folder_.Path("joined"), {folder_.Path("first"), missing}, GetParam());
    FAIL() << "no failure";
  } catch (const JobError& error) {
    EXPECT_NE(std::string(error.what()).find("'" + missing + "'"), std::string::npos)
        << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(BothMethods, ConcatenateFilesTest,
                         ::testing::Values(CopyMethod::kAuto, CopyMethod::kBuffered),
                         [](const auto& info) {
                           return info.param == CopyMethod::kAuto ? "Auto" : "Buffered";
                         });

}  // namespace
}  // namespace corvane
