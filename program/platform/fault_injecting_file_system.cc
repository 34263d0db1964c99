// The fault-injecting wrapper and its wrapped files.
#include "program/platform/fault_injecting_file_system.h"

#include <utility>

#include "program/platform/job_error.h"

namespace corvane {
namespace {

// Each wrapper in this file calls Step first and the wrapped file second, so an operation that is
// made to fail never reaches the real file. Here a failed Read leaves the base's position where it
// was, and a caller that tries again gets the same bytes.
class FaultySequentialFile final : public SequentialFile {
 public:
  // The base class is initialized before the members, so base->path() is read while base still
  // owns the file; base must not be null.
  FaultySequentialFile(FaultInjectingFileSystem& fs, std::unique_ptr<SequentialFile> base)
      : SequentialFile(base->path()), fs_(fs), base_(std::move(base)) {}

  std::int64_t length() const override { return base_->length(); }
  std::size_t Read(char* buffer, std::size_t size) override {
    fs_.Step(FileOperation::kRead, path());
    return base_->Read(buffer, size);
  }
  // Shares the kLength counter with FaultInjectingFileSystem::Length: after one Length call, the
  // first Stamp is number 2.
  FileStamp Stamp() override {
    fs_.Step(FileOperation::kLength, path());
    return base_->Stamp();
  }
  bool CanReadAgain() const override { return base_->CanReadAgain(); }

 private:
  // Only a reference, so the file system must outlive the files it hands out.
  FaultInjectingFileSystem& fs_;
  std::unique_ptr<SequentialFile> base_;
};

class FaultyRandomAccessFile final : public RandomAccessFile {
 public:
  FaultyRandomAccessFile(FaultInjectingFileSystem& fs, std::unique_ptr<RandomAccessFile> base)
      : RandomAccessFile(base->path()), fs_(fs), base_(std::move(base)) {}

  std::int64_t length() const override { return base_->length(); }
  std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t size) override {
    fs_.Step(FileOperation::kRead, path());
    return base_->ReadAt(offset, buffer, size);
  }

 private:
  FaultInjectingFileSystem& fs_;
  std::unique_ptr<RandomAccessFile> base_;
};

class FaultyWritableFile final : public WritableFile {
 public:
  FaultyWritableFile(FaultInjectingFileSystem& fs, std::unique_ptr<WritableFile> base)
      : WritableFile(base->path()), fs_(fs), base_(std::move(base)) {}

  void Append(const char* data, std::size_t size) override {
    fs_.Step(FileOperation::kWrite, path());
    base_->Append(data, size);
  }
  void WriteAt(std::int64_t offset, const char* data, std::size_t size) override {
    fs_.Step(FileOperation::kWrite, path());
    base_->WriteAt(offset, data, size);
  }
  void Sync() override {
    fs_.Step(FileOperation::kSync, path());
    base_->Sync();
  }
  // Not counted: Step may throw, and an exception leaving a noexcept function would end the
  // program.
  void StartWriteBack() noexcept override { base_->StartWriteBack(); }
  // An injected failure leaves the base open; its destructor then closes it without reporting
  // errors.
  void Close() override {
    fs_.Step(FileOperation::kClose, path());
    base_->Close();
  }

 private:
  FaultInjectingFileSystem& fs_;
  std::unique_ptr<WritableFile> base_;
};

class FaultyUpdatableFile final : public UpdatableFile {
 public:
  FaultyUpdatableFile(FaultInjectingFileSystem& fs, std::unique_ptr<UpdatableFile> base)
      : UpdatableFile(base->path()), fs_(fs), base_(std::move(base)) {}

  // Not a counted operation, so a kLength fault never strikes here.
  std::int64_t Length() override { return base_->Length(); }
  void ReadAt(std::int64_t offset, char* buffer, std::size_t size) override {
    fs_.Step(FileOperation::kRead, path());
    base_->ReadAt(offset, buffer, size);
  }
  void WriteAt(std::int64_t offset, const char* data, std::size_t size) override {
    fs_.Step(FileOperation::kWrite, path());
    base_->WriteAt(offset, data, size);
  }
  void Close() override {
    fs_.Step(FileOperation::kClose, path());
    base_->Close();
  }

 private:
  FaultInjectingFileSystem& fs_;
  std::unique_ptr<UpdatableFile> base_;
};

}  // namespace

// Several kinds share a word, so a message alone does not tell a failed sync or close from a
// failed write.
const char* FileOperationAction(FileOperation op) {
  switch (op) {
    case FileOperation::kOpen:
      return "open";
    case FileOperation::kCreate:
      return "create";
    case FileOperation::kRead:
    case FileOperation::kLength:
      return "read";
    case FileOperation::kWrite:
    case FileOperation::kSync:
    case FileOperation::kClose:
      return "write";
    case FileOperation::kDelete:
      return "delete";
    case FileOperation::kReplace:
      return "replace";
    case FileOperation::kSyncFolder:
      return "sync the folder";
  }
  // Reached only with a value that is no enumerator.
  return "use";
}

// A second request for the same op and n replaces the error number. A number already passed never
// comes up again: after three reads, the next one that can fail is 4.
void FaultInjectingFileSystem::FailAt(FileOperation op, int n, int error) {
  faults_[{op, n}] = error;
}

int FaultInjectingFileSystem::count(FileOperation op) const {
  const auto found = counts_.find(op);
  return found == counts_.end() ? 0 : found->second;
}

// The counters span all files of this object. After FailAt(kWrite, 2, ENOSPC) the first write
// finds no entry for n = 1, the second throws, and the third passes.
void FaultInjectingFileSystem::Step(FileOperation op, const std::string& path) {
  // A copy, so this operation keeps its number even if the hook below runs further operations of
  // the same kind.
  const int n = ++counts_[op];
  // Runs ahead of the lookup, so a fault that the hook requests for this very operation still
  // takes effect.
  if (before) before(op, path);
  const auto fault = faults_.find({op, n});
  if (fault == faults_.end()) return;
  // Copied out first, because erase invalidates the iterator; erasing before the throw makes the
  // fault strike once.
  const int error = fault->second;
  faults_.erase(fault);
  faulted_path_ = path;
  ThrowFileError(FileOperationAction(op), path, error);
}

std::unique_ptr<SequentialFile> FaultInjectingFileSystem::OpenInput(const std::string& path) {
  Step(FileOperation::kOpen, path);
  return std::make_unique<FaultySequentialFile>(*this, base_.OpenInput(path));
}

std::unique_ptr<SequentialFile> FaultInjectingFileSystem::OpenInputWaiting(
    const std::string& path, const std::function<bool()>& keep_waiting) {
  Step(FileOperation::kOpen, path);
  std::unique_ptr<SequentialFile> base = base_.OpenInputWaiting(path, keep_waiting);
  // The wait was given up. The open has been counted all the same, and nullptr must not reach the
  // wrapper, whose constructor calls base->path().
  if (!base) return nullptr;
  return std::make_unique<FaultySequentialFile>(*this, std::move(base));
}

std::unique_ptr<RandomAccessFile> FaultInjectingFileSystem::OpenForReading(
    const std::string& path) {
  Step(FileOperation::kOpen, path);
  return std::make_unique<FaultyRandomAccessFile>(*this, base_.OpenForReading(path));
}

// The inherited CreateReplacing also ends here, after DeleteIfPresent, so it counts as one kDelete
// and one kCreate.
std::unique_ptr<WritableFile> FaultInjectingFileSystem::CreateOutput(const std::string& path) {
  Step(FileOperation::kCreate, path);
  return std::make_unique<FaultyWritableFile>(*this, base_.CreateOutput(path));
}

std::unique_ptr<UpdatableFile> FaultInjectingFileSystem::OpenForUpdate(const std::string& path) {
  Step(FileOperation::kOpen, path);
  return std::make_unique<FaultyUpdatableFile>(*this, base_.OpenForUpdate(path));
}

std::int64_t FaultInjectingFileSystem::Length(const std::string& path) {
  Step(FileOperation::kLength, path);
  return base_.Length(path);
}

void FaultInjectingFileSystem::DeleteIfPresent(const std::string& path) {
  Step(FileOperation::kDelete, path);
  base_.DeleteIfPresent(path);
}

// The fault names the target, not the source, and strikes before the rename, so both files stay as
// they were.
void FaultInjectingFileSystem::Replace(const std::string& from, const std::string& to) {
  Step(FileOperation::kReplace, to);
  base_.Replace(from, to);
}

void FaultInjectingFileSystem::SyncFolder(const std::string& folder) {
  Step(FileOperation::kSyncFolder, folder);
  base_.SyncFolder(folder);
}

// The copy method is ignored: handing the work to base_ would hide its opens, reads and writes
// from Step.
void FaultInjectingFileSystem::Concatenate(const std::string& output,
                                           const std::vector<std::string>& sources, CopyMethod) {
  ConcatenateByChunks(*this, output, sources);
}

}  // namespace corvane
