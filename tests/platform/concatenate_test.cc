// Tests of the file concatenation: sources that span several 4 MiB chunks, empty
// sources, both the in-kernel and the buffered copy, and a missing source.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "program/platform/file_system.h"
#include "program/platform/job_error.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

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
  TempFolder folder_;
};

TEST_P(ConcatenateFilesTest, JoinsSourcesOfOneAndMoreChunks) {
  const std::size_t kSizes[] = {32, 0, kCopyChunkSize, kCopyChunkSize + 1, 9000000, 8};
  std::vector<std::string> sources;
  std::string expected;
  for (const std::size_t size : kSizes) {
    const std::string bytes = PatternBytes(size, static_cast<std::uint32_t>(sources.size() + 1));
    sources.push_back(folder_ / ("source" + std::to_string(sources.size())));
    WriteFile(sources.back(), bytes);
    expected += bytes;
  }
  const std::string output = folder_ / "joined";
  SystemFileSystem().Concatenate(output, sources, GetParam());
  const std::string joined = ReadFile(output);
  ASSERT_EQ(joined.size(), expected.size());
  EXPECT_TRUE(joined == expected);
  // The sources stay as they were.
  EXPECT_EQ(ReadFile(sources[3]).size(), kCopyChunkSize + 1);
}

// The output is created as a new file only: one that is there (the job deleted it
// before, so someone else put it there) fails, and is left as it was.
TEST_P(ConcatenateFilesTest, ExistingOutputIsRefusedAndKept) {
  const std::string output = folder_ / "joined";
  WriteFile(folder_ / "source", "new");
  WriteFile(output, "planted");
  try {
    SystemFileSystem().Concatenate(output, {folder_ / "source"}, GetParam());
    FAIL() << "an existing output was written";
  } catch (const JobError& error) {
    EXPECT_NE(std::string(error.what()).find("'" + output + "'"), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(ReadFile(output), "planted");
}

TEST_P(ConcatenateFilesTest, NoSourcesGiveAnEmptyFile) {
  SystemFileSystem().Concatenate(folder_ / "joined", {}, GetParam());
  EXPECT_EQ(ReadFile(folder_ / "joined"), "");
}

TEST_P(ConcatenateFilesTest, MissingSourceIsNamed) {
  WriteFile(folder_ / "first", "abc");
  const std::string missing = folder_ / "missing";
  try {
    SystemFileSystem().Concatenate(folder_ / "joined", {folder_ / "first", missing}, GetParam());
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
