// The contract of the file-system seam, held by the system's file system (in a scratch
// folder) and by the one in memory alike; then what only the system's can show.
#include "program/platform/file_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "program/platform/job_error.h"
#include "program/platform/memory_file_system.h"
#include "program/platform/output_file.h"
#include "tests/support/system_error_text.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

// The message of the JobError that action throws, or "(none)".
std::string FileFailure(const std::function<void()>& action) {
  try {
    action();
  } catch (const JobError& error) {
    return error.what();
  }
  return "(none)";
}

struct Subject {
  const char* name;
  bool in_memory;
};

class FileSystemTest : public ::testing::TestWithParam<Subject> {
 protected:
  FileSystem& fs() {
    return GetParam().in_memory ? static_cast<FileSystem&>(memory_) : SystemFileSystem();
  }
  std::string Path(const std::string& name) const { return folder_ / name; }
  void Put(const std::string& name, const std::string& bytes) {
    OutputFile file = OutputFile::Create(fs(), Path(name));
    file.Write(bytes);
    file.Close();
  }
  std::string Get(const std::string& name) {
    std::unique_ptr<SequentialFile> file = fs().OpenInput(Path(name));
    std::string bytes(static_cast<std::size_t>(file->length()), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      const std::size_t n = file->Read(bytes.data() + got, bytes.size() - got);
      if (n == 0) break;
      got += n;
    }
    EXPECT_EQ(file->Read(bytes.data(), 0), 0u);
    return bytes.substr(0, got);
  }
  static std::string FailureOf(const std::function<void()>& action) { return FileFailure(action); }
  // The reason given for a missing file: the system's words, or the C library's of
  // the file system in memory.
  std::string Missing() const {
    return GetParam().in_memory ? "No such file or directory" : test_support::MissingFileReason();
  }

  test_support::TempFolder folder_;
  MemoryFileSystem memory_;
};

TEST_P(FileSystemTest, WrittenBytesReadBackWithTheirLength) {
  Put("a", std::string("one\0two\r\n", 9));
  EXPECT_TRUE(fs().Exists(Path("a")));
  EXPECT_EQ(fs().Length(Path("a")), 9);
  EXPECT_EQ(Get("a"), std::string("one\0two\r\n", 9));
  EXPECT_FALSE(fs().Exists(Path("b")));
}

TEST_P(FileSystemTest, RandomAccessReadsAnyOffsetAndStopsAtTheEnd) {
  Put("a", std::string("0123456789\0x", 12));
  std::unique_ptr<RandomAccessFile> file = fs().OpenForReading(Path("a"));
  EXPECT_EQ(file->path(), Path("a"));
  EXPECT_EQ(file->length(), 12);
  char buffer[16] = {};
  // (offset, asked) -> the bytes read, in no particular order
  const struct {
    std::int64_t offset;
    std::size_t size;
    std::string bytes;
  } reads[] = {
      {8, 4, std::string("89\0x", 4)},
      {0, 3, "012"},
      {10, 16, std::string("\0x", 2)},
      {12, 4, ""},
      {40, 4, ""},
      {3, 0, ""},
  };
  for (const auto& read : reads) {
    const std::size_t got = file->ReadAt(read.offset, buffer, read.size);
    EXPECT_EQ(std::string(buffer, got), read.bytes) << read.offset;
  }
  const std::string missing = Path("missing");
  EXPECT_EQ(FailureOf([&] { fs().OpenForReading(missing); }),
            "cannot open '" + missing + "': " + Missing());
}

TEST_P(FileSystemTest, FailuresNameTheFileAndTheReason) {
  const std::string missing = Path("missing");
  EXPECT_EQ(FailureOf([&] { fs().OpenInput(missing); }),
            "cannot open '" + missing + "': " + Missing());
  EXPECT_EQ(FailureOf([&] { fs().OpenForUpdate(missing); }),
            "cannot open '" + missing + "': " + Missing());
  EXPECT_EQ(FailureOf([&] { fs().Length(missing); }),
            "cannot read '" + missing + "': " + Missing());
  EXPECT_EQ(FailureOf([&] { fs().DeleteIfPresent(missing); }), "(none)");
}

TEST_P(FileSystemTest, CreateRefusesAFileThatIsThereAndKeepsIt) {
  Put("a", "planted");
  EXPECT_EQ(FailureOf([&] { fs().CreateOutput(Path("a")); }),
            "cannot create '" + Path("a") +
                "': a file of that name appeared after the job had deleted the old one");
  EXPECT_EQ(Get("a"), "planted");
}

TEST_P(FileSystemTest, DeleteReplaceAndSameFile) {
  Put("old", "old");
  Put("new", "new");
  EXPECT_TRUE(fs().SameFile(Path("old"), Path("old")));
  EXPECT_FALSE(fs().SameFile(Path("old"), Path("new")));
  EXPECT_FALSE(fs().SameFile(Path("gone"), Path("gone")));
  fs().Replace(Path("new"), Path("old"));
  EXPECT_EQ(Get("old"), "new");
  EXPECT_FALSE(fs().Exists(Path("new")));
  fs().DeleteIfPresent(Path("old"));
  EXPECT_FALSE(fs().Exists(Path("old")));
}

TEST_P(FileSystemTest, UpdateRewritesInPlaceAndGrows) {
  Put("table", "abcdefgh");
  std::unique_ptr<UpdatableFile> file = fs().OpenForUpdate(Path("table"));
  char middle[3] = {};
  file->ReadAt(2, middle, 3);
  EXPECT_EQ(std::string(middle, 3), "cde");
  file->WriteAt(6, "XYZ", 3);
  EXPECT_EQ(file->Length(), 9);
  EXPECT_EQ(FailureOf([&] { file->ReadAt(8, middle, 3); }),
            "cannot read '" + Path("table") + "': the file is shorter than expected");
  file->Close();
  EXPECT_EQ(Get("table"), "abcdefXYZ");
}

TEST_P(FileSystemTest, ConcatenateJoinsInOrder) {
  Put("a", "first ");
  Put("b", "");
  Put("c", "last");
  fs().Concatenate(Path("out"), {Path("a"), Path("b"), Path("c")});
  EXPECT_EQ(Get("out"), "first last");
}

// One job per folder: a second lock of a folder is busy until the first goes, another
// folder is free meanwhile, and no file is made for the lock.
TEST_P(FileSystemTest, FolderLockKeepsASecondHolderOutUntilReleased) {
  test_support::TempFolder other;
  const std::string folder = folder_.folder();
  FolderLockAttempt first = fs().TryLockFolder(folder);
  ASSERT_EQ(first.status, FolderLockStatus::kAcquired);
  ASSERT_NE(first.lock, nullptr);
  FolderLockAttempt second = fs().TryLockFolder(folder);
  EXPECT_EQ(second.status, FolderLockStatus::kBusy);
  EXPECT_EQ(second.lock, nullptr);
  FolderLockAttempt elsewhere = fs().TryLockFolder(other.folder());
  EXPECT_EQ(elsewhere.status, FolderLockStatus::kAcquired);
  first.lock.reset();
  EXPECT_EQ(fs().TryLockFolder(folder).status, FolderLockStatus::kAcquired);
  // Nothing but the lock's own file where the system locks one (Windows), empty.
  for (const std::string& name : folder_.Entries()) {
    EXPECT_EQ(name, kFolderLockFileName);
    EXPECT_EQ(test_support::ReadFile(folder_ / name), "");
  }
  EXPECT_EQ(memory_.Paths(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(BothFileSystems, FileSystemTest,
                         ::testing::Values(Subject{"System", false}, Subject{"Memory", true}),
                         [](const ::testing::TestParamInfo<Subject>& info) {
                           return std::string(info.param.name);
                         });

// What the system is handed: a buffer's worth once the next write would not fit it,
// then the rest at the end (the buffer grows as it fills, and must neither hand over
// early nor lose the bytes it held when it grew); writes of a buffer or more go
// straight through. The buffer's bytes lie in their cache lines as they will in the
// file, however the writes before moved the position.
constexpr std::size_t kOutputBuffer = 100000;

TEST(OutputFileTest, HandsOverFullBuffersWhateverTheWrites) {
  struct Recorder final : WritableFile {
    Recorder(std::string* bytes, std::vector<std::size_t>* appends)
        : WritableFile("recorded"), bytes(bytes), appends(appends) {}
    void Append(const char* data, std::size_t size) override {
      if (size < kOutputBuffer) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 64, bytes->size() % 64)
            << "handed at " << bytes->size();
      }
      bytes->append(data, size);
      appends->push_back(size);
    }
    void WriteAt(std::int64_t, const char*, std::size_t) override { ADD_FAILURE(); }
    void Sync() override {}
    void Close() override {}
    std::string* bytes;
    std::vector<std::size_t>* appends;
  };
  const struct {
    const char* name;
    std::vector<std::size_t> writes;
    std::vector<std::size_t> appends;
  } kCases[] = {
      {"small writes", std::vector<std::size_t>(2500, 97), {99910, 99910, 42680}},
      {"one write past the small start", {5000, 3}, {5003}},
      {"a write of the buffer's size", {10, kOutputBuffer, 7}, {10, kOutputBuffer, 7}},
      {"writes that fill it exactly", {60000, 40000, 1}, {kOutputBuffer, 1}},
      {"nothing", {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    std::vector<std::size_t> appends;
    std::string expected;
    {
      OutputFile file(std::make_unique<Recorder>(&bytes, &appends), kOutputBuffer);
      for (const std::size_t size : c.writes) {
        std::string piece(size, '\0');
        for (std::size_t k = 0; k < size; ++k) {
          piece[k] = static_cast<char>('a' + (expected.size() + k) % 23);
        }
        file.Write(piece);
        expected += piece;
      }
      EXPECT_EQ(file.size(), static_cast<std::int64_t>(expected.size()));
      file.Close();
    }
    EXPECT_EQ(appends, c.appends);
    EXPECT_TRUE(bytes == expected);
  }
}

// A link planted where the job creates a file must not make it write through the link:
// the link's target stays as it was and is not created either.
TEST(SystemFileSystemTest, CreateNeverFollowsALink) {
  test_support::TempFolder folder;
  const std::string target = folder / "elsewhere";
  const std::string link = folder / "$$$4.tmp";
  std::error_code refused;
  std::filesystem::create_symlink(target, link, refused);
  if (refused) GTEST_SKIP() << "this system makes no link here: " << refused.message();
  EXPECT_THROW(SystemFileSystem().CreateOutput(link), JobError);
  EXPECT_FALSE(SystemFileSystem().Exists(target));
  test_support::WriteFile(target, "other file");
  EXPECT_THROW(SystemFileSystem().CreateOutput(link), JobError);
  EXPECT_EQ(test_support::ReadFile(target), "other file");
}

// The system's lock is the folder's, by whatever name it is reached; a folder that
// cannot be opened has none, and the job goes on without.
TEST(SystemFileSystemTest, FolderLockIsTheFoldersByAnyName) {
  test_support::TempFolder folder;
  const std::string link = folder / "link";
  std::filesystem::create_directory(folder / "inner");
  FolderLockAttempt held = SystemFileSystem().TryLockFolder(folder / "inner");
  ASSERT_EQ(held.status, FolderLockStatus::kAcquired);
  EXPECT_EQ(SystemFileSystem().TryLockFolder(folder / "inner/").status, FolderLockStatus::kBusy);
  std::error_code refused;
  std::filesystem::create_directory_symlink(folder / "inner", link, refused);
  if (!refused) {
    EXPECT_EQ(SystemFileSystem().TryLockFolder(link).status, FolderLockStatus::kBusy);
  }
  EXPECT_EQ(SystemFileSystem().TryLockFolder(folder / "missing/").status,
            FolderLockStatus::kUnavailable);
}

// Random access needs a file with a length: a folder or a device is refused.
TEST(SystemFileSystemTest, RandomAccessRefusesWhatIsNoRegularFile) {
  test_support::TempFolder folder;
  const std::string path = folder / "";
  EXPECT_EQ(FileFailure([&] { SystemFileSystem().OpenForReading(path); }),
            "cannot read '" + path + "': Is a directory");
  if (std::filesystem::exists("/dev/null")) {  // a device, where the system has one there
    EXPECT_EQ(FileFailure([&] { SystemFileSystem().OpenForReading("/dev/null"); }),
              "cannot read '/dev/null': not a regular file");
  }
}

}  // namespace
}  // namespace corvane
