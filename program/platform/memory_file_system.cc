// The in-memory file system. Failures carry the texts the POSIX file system gives for
// the same cases, so that a job's messages read alike on both.
#include "program/platform/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "program/platform/job_error.h"

namespace corvane {
namespace {

// Keeps each file as a shared byte string in a map keyed by path, and hands out file objects that
// hold the same string. Bytes written in place therefore show at once in the other objects open on
// that string, while deleting, renaming or replacing a path changes only the map and leaves open
// objects the string they had. A second map gives paths a stamp from a counter, and two sets hold
// the paths marked as held and the folders now locked. A folder lock lasts as long as its object,
// whose destructor takes the name out of the shared set.
class MemoryFolderLock final : public FolderLock {
 public:
  MemoryFolderLock(std::shared_ptr<std::set<std::string>> locked, std::string folder)
      : locked_(std::move(locked)), folder_(std::move(folder)) {}
  ~MemoryFolderLock() override { locked_->erase(folder_); }

 private:
  std::shared_ptr<std::set<std::string>> locked_;
  std::string folder_;
};

// The length and the time are fixed at open, while Read() and Stamp() use the string's present
// size. An input opened at 10 bytes that then grows to 15 still gives length() 10, but its stamp
// says 15.
class MemorySequentialFile final : public SequentialFile {
 public:
  MemorySequentialFile(std::string path, std::shared_ptr<const std::string> bytes,
                       std::int64_t modified)
      : SequentialFile(std::move(path)),
        bytes_(std::move(bytes)),
        length_(bytes_->size()),
        modified_(modified) {}

  std::int64_t length() const override { return static_cast<std::int64_t>(length_); }
  std::size_t Read(char* buffer, std::size_t size) override {
    if (position_ >= bytes_->size()) return 0;
    const std::size_t n = std::min(size, bytes_->size() - position_);
    std::memcpy(buffer, bytes_->data() + position_, n);
    position_ += n;
    return n;
  }
  FileStamp Stamp() override { return {static_cast<std::int64_t>(bytes_->size()), modified_}; }

 private:
  std::shared_ptr<const std::string> bytes_;
  std::size_t length_;
  std::int64_t modified_;
  std::size_t position_ = 0;
};

class MemoryRandomAccessFile final : public RandomAccessFile {
 public:
  MemoryRandomAccessFile(std::string path, std::shared_ptr<const std::string> bytes)
      : RandomAccessFile(std::move(path)), bytes_(std::move(bytes)), length_(bytes_->size()) {}

  std::int64_t length() const override { return static_cast<std::int64_t>(length_); }
  std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t size) override {
    const auto at = static_cast<std::size_t>(offset);
    // The sign is tested on offset itself, because a negative one is a huge unsigned number in at.
    // A read that crosses the end is cut short: with 10 bytes, offset 8 and size 5 gives 2.
    if (offset < 0 || at >= bytes_->size()) return 0;
    const std::size_t n = std::min(size, bytes_->size() - at);
    std::memcpy(buffer, bytes_->data() + at, n);
    return n;
  }

 private:
  std::shared_ptr<const std::string> bytes_;
  std::size_t length_;
};

// Written bytes are in the file system's own string at once, with no flush or close needed.
// Close() only sets a flag, after which Append(), WriteAt() and Sync() fail with EBADF.
class MemoryWritableFile final : public WritableFile {
 public:
  MemoryWritableFile(std::string path, std::shared_ptr<std::string> bytes)
      : WritableFile(std::move(path)), bytes_(std::move(bytes)) {}

  void Append(const char* data, std::size_t size) override {
    if (closed_) ThrowFileError("write", path(), EBADF);
    bytes_->append(data, size);
  }
  void WriteAt(std::int64_t offset, const char* data, std::size_t size) override {
    if (closed_) ThrowFileError("write", path(), EBADF);
    const auto at = static_cast<std::size_t>(offset);
    // Grows the string when the write ends past it, and resize() fills a gap with zero bytes. Two
    // bytes written at offset 6 of a 4-byte file make it 8 long, with bytes 4 and 5 zero.
    if (bytes_->size() < at + size) bytes_->resize(at + size);
    std::memcpy(bytes_->data() + at, data, size);
  }
  void Sync() override {
    if (closed_) ThrowFileError("write", path(), EBADF);
  }
  void Close() override { closed_ = true; }

 private:
  std::shared_ptr<std::string> bytes_;
  bool closed_ = false;
};

class MemoryUpdatableFile final : public UpdatableFile {
 public:
  MemoryUpdatableFile(std::string path, std::shared_ptr<std::string> bytes)
      : UpdatableFile(std::move(path)), bytes_(std::move(bytes)) {}

  std::int64_t Length() override { return static_cast<std::int64_t>(bytes_->size()); }
  void ReadAt(std::int64_t offset, char* buffer, std::size_t size) override {
    const auto at = static_cast<std::size_t>(offset);
    // Gives all size bytes or throws with nothing copied. Testing at first keeps the unsigned
    // subtraction from wrapping. With 10 bytes, offset 8 and size 5 throws since 2 < 5, while
    // offset 10 and size 0 passes.
    if (at > bytes_->size() || bytes_->size() - at < size) {
      throw JobError("cannot read '" + path() + "': the file is shorter than expected");
    }
    std::memcpy(buffer, bytes_->data() + at, size);
  }
  void WriteAt(std::int64_t offset, const char* data, std::size_t size) override {
    const auto at = static_cast<std::size_t>(offset);
    if (bytes_->size() < at + size) bytes_->resize(at + size);
    std::memcpy(bytes_->data() + at, data, size);
  }
  void Close() override {}

 private:
  std::shared_ptr<std::string> bytes_;
};

}  // namespace

void MemoryFileSystem::SetFile(const std::string& path, std::string bytes) {
  // A new string rather than an assignment into the old one, so that files already open on path
  // keep the former bytes.
  files_[path] = std::make_shared<std::string>(std::move(bytes));
  modified_[path] = ++clock_;
}

const std::string& MemoryFileSystem::Contents(const std::string& path) const {
  return *files_.at(path);
}

std::vector<std::string> MemoryFileSystem::Paths() const {
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : files_) paths.push_back(path);
  return paths;
}

std::unique_ptr<SequentialFile> MemoryFileSystem::OpenInput(const std::string& path) {
  const auto found = files_.find(path);
  if (found == files_.end()) ThrowFileError("open", path, ENOENT);
  return std::make_unique<MemorySequentialFile>(path, found->second, modified_[path]);
}

std::unique_ptr<RandomAccessFile> MemoryFileSystem::OpenForReading(const std::string& path) {
  const auto found = files_.find(path);
  if (found == files_.end()) ThrowFileError("open", path, ENOENT);
  return std::make_unique<MemoryRandomAccessFile>(path, found->second);
}

std::unique_ptr<WritableFile> MemoryFileSystem::CreateOutput(const std::string& path) {
  if (files_.count(path) != 0) ThrowOutputExists(path);
  auto bytes = std::make_shared<std::string>();
  // The map and the writer share one string, so the file exists, empty, from here on, even if the
  // writer is dropped unclosed.
  files_[path] = bytes;
  modified_[path] = ++clock_;
  return std::make_unique<MemoryWritableFile>(path, std::move(bytes));
}

std::unique_ptr<UpdatableFile> MemoryFileSystem::OpenForUpdate(const std::string& path) {
  const auto found = files_.find(path);
  if (found == files_.end()) ThrowFileError("open", path, ENOENT);
  return std::make_unique<MemoryUpdatableFile>(path, found->second);
}

bool MemoryFileSystem::Exists(const std::string& path) { return files_.count(path) != 0; }

std::int64_t MemoryFileSystem::Length(const std::string& path) {
  const auto found = files_.find(path);
  if (found == files_.end()) ThrowFileError("read", path, ENOENT);
  return static_cast<std::int64_t>(found->second->size());
}

void MemoryFileSystem::SetHeld(const std::string& path, bool held) {
  if (held) {
    held_.insert(path);
  } else {
    held_.erase(path);
  }
}

void MemoryFileSystem::CheckReplaceable(const std::string& path) {
  // A hold counts only while the path has a file; SetHeld() accepts a path that has none.
  if (held_.contains(path) && files_.contains(path)) ThrowFileInUse("replace", path);
}

void MemoryFileSystem::DeleteIfPresent(const std::string& path) {
  if (held_.contains(path) && files_.contains(path)) ThrowFileInUse("delete", path);
  files_.erase(path);
  modified_.erase(path);
}

void MemoryFileSystem::Replace(const std::string& from, const std::string& to) {
  const auto found = files_.find(from);
  if (found == files_.end()) ThrowFileError("replace", to, ENOENT);
  if (held_.contains(to) && files_.contains(to)) ThrowFileInUse("replace", to);
  // Both checks are behind us, so a failure has left both files as they were. The pointer is
  // copied out before its entry is erased. The stamp moves along with the string, without a clock
  // tick.
  std::shared_ptr<std::string> bytes = found->second;
  files_.erase(found);
  files_[to] = std::move(bytes);
  modified_[to] = modified_[from];
  modified_.erase(from);
}

void MemoryFileSystem::Concatenate(const std::string& output,
                                   const std::vector<std::string>& sources, CopyMethod) {
  // The bytes are joined at once, with no copy buffer: the fuzzer runs whole jobs here.
  std::string joined;
  // The sources are all read before the output is made, so a missing one leaves no output behind.
  // An empty list gives an empty file.
  for (const std::string& path : sources) {
    const auto found = files_.find(path);
    if (found == files_.end()) ThrowFileError("open", path, ENOENT);
    joined += *found->second;
  }
  // Called for its refusal of an existing path and for the stamp. The writer it returns is dropped
  // at once, and the bytes go straight into the new string.
  CreateOutput(output);
  *files_.at(output) = std::move(joined);
}

FolderLockAttempt MemoryFileSystem::TryLockFolder(const std::string& folder) {
  // insert() tests and takes the lock in one step: second is false when the name is already in the
  // set. Names compare as text, so two spellings of one folder are two locks.
  if (!locked_folders_->insert(folder).second) return {FolderLockStatus::kBusy, nullptr};
  return {FolderLockStatus::kAcquired, std::make_unique<MemoryFolderLock>(locked_folders_, folder)};
}

bool MemoryFileSystem::SameFile(const std::string& first, const std::string& second) {
  // Only equal text names the same file, and a path without a file is not the same even as itself.
  return first == second && Exists(first);
}

}  // namespace corvane
