// The file system of POSIX systems: plain descriptors; on Linux also the read-ahead
// hint, the write-behind request and the in-kernel copy of a concatenation.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

#include "program/platform/file_system.h"
#include "program/platform/job_error.h"
#include "program/platform/output_file.h"

namespace corvane {
namespace {

// How long a job waits for a FIFO's writer between two looks at its window.
constexpr int kFifoWaitMilliseconds = 100;

// The largest single read or write handed to the system.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;
// The output's own buffer of a concatenation only ever holds one chunk handed over.
constexpr std::size_t kConcatenationBufferSize = std::size_t{64} << 10;

class PosixSequentialFile final : public SequentialFile {
 public:
  PosixSequentialFile(std::string path, int fd, std::int64_t length, bool regular)
      : SequentialFile(std::move(path)), fd_(fd), length_(length), regular_(regular) {}
  ~PosixSequentialFile() override { ::close(fd_); }

  std::int64_t length() const override { return length_; }
  std::size_t Read(char* buffer, std::size_t size) override {
    if (size > kMaxTransfer) size = kMaxTransfer;
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) ThrowFileError("read", path());
    }
  }
  FileStamp Stamp() override {
    struct stat info;
    if (::fstat(fd_, &info) != 0) ThrowFileError("read", path());
    return {static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
  }
  bool CanReadAgain() const override { return regular_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  std::int64_t length_;
  bool regular_;
};

class PosixRandomAccessFile final : public RandomAccessFile {
 public:
  PosixRandomAccessFile(std::string path, int fd, std::int64_t length)
      : RandomAccessFile(std::move(path)), fd_(fd), length_(length) {}
  ~PosixRandomAccessFile() override { ::close(fd_); }

  std::int64_t length() const override { return length_; }
  std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const std::size_t chunk = size - done < kMaxTransfer ? size - done : kMaxTransfer;
      const ssize_t got = ::pread(fd_, buffer + done, chunk,
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
      if (got < 0) {
        if (errno == EINTR) continue;
        ThrowFileError("read", path());
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

 private:
  int fd_;
  std::int64_t length_;
};

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(std::string path, int fd) : WritableFile(std::move(path)), fd_(fd) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  void Append(const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t put = ::write(fd_, data, size < kMaxTransfer ? size : kMaxTransfer);
      if (put < 0) {
        if (errno == EINTR) continue;
        ThrowFileError("write", path());
      }
      data += put;
      size -= static_cast<std::size_t>(put);
    }
  }
  void WriteAt(std::int64_t offset, const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t put = ::pwrite(fd_, data, size < kMaxTransfer ? size : kMaxTransfer,
                                   static_cast<off_t>(offset));
      if (put < 0) {
        if (errno == EINTR) continue;
        ThrowFileError("write", path());
      }
      data += put;
      offset += put;
      size -= static_cast<std::size_t>(put);
    }
  }
  void Sync() override {
    if (::fsync(fd_) != 0) ThrowFileError("write", path());
  }
  void StartWriteBack() noexcept override {
#ifdef __linux__
    // The whole file: pages already being written or clean are skipped by the system.
    if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  }
  void Close() override {
    if (fd_ < 0) return;
    if (::close(std::exchange(fd_, -1)) != 0) ThrowFileError("write", path());
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

class PosixUpdatableFile final : public UpdatableFile {
 public:
  PosixUpdatableFile(std::string path, int fd) : UpdatableFile(std::move(path)), fd_(fd) {}
  ~PosixUpdatableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::int64_t Length() override {
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) ThrowFileError("find the length of", path());
    return end;
  }
  void ReadAt(std::int64_t offset, char* buffer, std::size_t size) override {
    SeekTo(offset);
    while (size > 0) {
      const ssize_t got = ::read(fd_, buffer, size < kMaxTransfer ? size : kMaxTransfer);
      if (got < 0) {
        if (errno == EINTR) continue;
        ThrowFileError("read", path());
      }
      if (got == 0) {
        throw JobError("cannot read '" + path() + "': the file is shorter than expected");
      }
      buffer += got;
      size -= static_cast<std::size_t>(got);
    }
  }
  void WriteAt(std::int64_t offset, const char* data, std::size_t size) override {
    SeekTo(offset);
    while (size > 0) {
      const ssize_t put = ::write(fd_, data, size < kMaxTransfer ? size : kMaxTransfer);
      if (put < 0) {
        if (errno == EINTR) continue;
        ThrowFileError("write", path());
      }
      if (put == 0) ThrowFileError("write", path(), ENOSPC);
      data += put;
      size -= static_cast<std::size_t>(put);
    }
  }
  void Close() override {
    if (fd_ < 0) return;
    if (::close(std::exchange(fd_, -1)) != 0) ThrowFileError("close", path());
  }

 private:
  void SeekTo(std::int64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) != offset) {
      ThrowFileError("seek in", path());
    }
  }

  int fd_;
};

// Opens path for reading; keep_waiting, where given, is called while a FIFO waits
// for its writer, and an open it ends returns nullptr.
std::unique_ptr<PosixSequentialFile> OpenPosixInput(
    const std::string& path, const std::function<bool()>* keep_waiting = nullptr) {
  bool fifo = false;
#ifdef __linux__
  // Opened without waiting, a FIFO that has had no writer yet does not report its end
  // (Linux holds POLLHUP back until a writer came), so the wait for a writer and its
  // first bytes is a poll that can be left between two looks.
  if (keep_waiting != nullptr) {
    struct stat info;
    fifo = ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
  }
#else
  static_cast<void>(keep_waiting);
#endif
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (fifo ? O_NONBLOCK : 0));
  if (fd < 0) ThrowFileError("open", path);
  if (fifo) {
    for (;;) {
      pollfd wait{fd, POLLIN, 0};
      const int ready = ::poll(&wait, 1, kFifoWaitMilliseconds);
      if (ready > 0) break;
      if (ready < 0 && errno != EINTR) {
        const int error = errno;
        ::close(fd);
        ThrowFileError("read", path, error);
      }
      if (!(*keep_waiting)()) {
        ::close(fd);
        return nullptr;
      }
    }
    // Its reads wait for the writer as those of any FIFO.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    ThrowFileError("read", path, error);
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    ThrowFileError("read", path, EISDIR);
  }
#ifdef __linux__
  // Read once from start to end: a larger read-ahead for a file not in memory yet.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return std::make_unique<PosixSequentialFile>(path, fd, static_cast<std::int64_t>(info.st_size),
                                               S_ISREG(info.st_mode));
}

std::unique_ptr<PosixWritableFile> CreatePosixOutput(const std::string& path) {
  // Never through a name that is there: not a file another job left, nor a link that
  // someone planted between the job's delete and this create.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) ThrowOutputExists(path);
    ThrowFileError("create", path);
  }
  return std::make_unique<PosixWritableFile>(path, fd);
}

#ifdef __linux__
[[noreturn]] void ThrowCopyError(const SequentialFile& source, const std::string& output,
                                 int error) {
  ThrowFileError("copy '" + source.path() + "' into", output, error);
}

// Copies up to remaining bytes from the source's position to the output's position
// inside the kernel. Returns the number copied; stops early, leaving the rest to the
// buffered copy, where the system cannot copy these files this way.
// REQUIRES: the output's buffer is flushed.
std::int64_t KernelCopy(const PosixSequentialFile& source, const PosixWritableFile& target,
                        OutputFile& output, std::int64_t remaining, bool& kernel_copy_works) {
  std::int64_t copied = 0;
  while (copied < remaining) {
    const std::int64_t left = remaining - copied;
    const auto chunk = static_cast<std::size_t>(
        left < static_cast<std::int64_t>(kCopyChunkSize) ? left : kCopyChunkSize);
    const ssize_t done = ::copy_file_range(source.fd(), nullptr, target.fd(), nullptr, chunk, 0);
    if (done > 0) {
      copied += done;
      output.StartWriteBack();
      continue;
    }
    if (done == 0) break;  // the source ended early: the buffered copy reports it
    const int error = errno;
    if (error == EINTR) continue;
    if (error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP ||
        error == EPERM || error == EBADF || error == ETXTBSY) {
      kernel_copy_works = false;
      break;
    }
    ThrowCopyError(source, output.path(), error);
  }
  return copied;
}
#endif

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<SequentialFile> OpenInput(const std::string& path) override {
    return OpenPosixInput(path);
  }
  std::unique_ptr<SequentialFile> OpenInputWaiting(
      const std::string& path, const std::function<bool()>& keep_waiting) override {
    return OpenPosixInput(path, &keep_waiting);
  }
  std::unique_ptr<RandomAccessFile> OpenForReading(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) ThrowFileError("open", path);
    struct stat info;
    int error = 0;
    if (::fstat(fd, &info) != 0) {
      error = errno;
    } else if (S_ISDIR(info.st_mode)) {
      error = EISDIR;
    } else if (!S_ISREG(info.st_mode)) {
      ::close(fd);
      throw JobError("cannot read '" + path + "': not a regular file");
    }
    if (error != 0) {
      ::close(fd);
      ThrowFileError("read", path, error);
    }
    return std::make_unique<PosixRandomAccessFile>(path, fd,
                                                   static_cast<std::int64_t>(info.st_size));
  }
  std::unique_ptr<WritableFile> CreateOutput(const std::string& path) override {
    return CreatePosixOutput(path);
  }
  std::unique_ptr<UpdatableFile> OpenForUpdate(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) ThrowFileError("open", path);
    return std::make_unique<PosixUpdatableFile>(path, fd);
  }
  bool Exists(const std::string& path) override {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
  }
  std::int64_t Length(const std::string& path) override {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) ThrowFileError("read", path);
    return static_cast<std::int64_t>(info.st_size);
  }
  void DeleteIfPresent(const std::string& path) override {
    if (std::remove(path.c_str()) == 0 || errno == ENOENT) return;
    const int error = errno;
    if (!Exists(path)) return;
    ThrowFileError("delete", path, error);
  }
  void Replace(const std::string& from, const std::string& to) override {
    if (std::rename(from.c_str(), to.c_str()) != 0) ThrowFileError("replace", to);
  }
  void Concatenate(const std::string& output_path, const std::vector<std::string>& sources,
                   CopyMethod method) override;
  void SyncFolder(const std::string& folder) override {
    const std::string path = folder.empty() ? std::string(".") : folder;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) ThrowFileError("sync the folder", path);
    int error = 0;
    while (::fsync(fd) != 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    ::close(fd);
    // A file system that cannot sync a folder keeps its entries its own way.
    if (error == 0 || error == EINVAL || error == EROFS || error == ENOTSUP) return;
    ThrowFileError("sync the folder", path, error);
  }
  bool SameFile(const std::string& first, const std::string& second) override {
    struct stat a;
    struct stat b;
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
};

void PosixFileSystem::Concatenate(const std::string& output_path,
                                  const std::vector<std::string>& sources, CopyMethod method) {
  std::unique_ptr<PosixWritableFile> created = CreatePosixOutput(output_path);
  const PosixWritableFile& target = *created;
  OutputFile output(std::move(created), kConcatenationBufferSize);
  // The output is synced at the end; written behind, the disk works during the copy.
  output.set_write_behind(true);
  std::unique_ptr<char[]> buffer;  // allocated on the first buffered copy only
#ifdef __linux__
  bool kernel_copy_works = method == CopyMethod::kAuto;
#else
  static_cast<void>(method);  // no in-kernel copy here
  static_cast<void>(target);
#endif
  for (const std::string& path : sources) {
    std::unique_ptr<PosixSequentialFile> source = OpenPosixInput(path);
    std::int64_t remaining = source->length();
#ifdef __linux__
    if (kernel_copy_works && remaining > 0) {
      // Bytes still in the output's buffer must reach the file first.
      output.Flush();
      remaining -= KernelCopy(*source, target, output, remaining, kernel_copy_works);
    }
#endif
    CopyByChunks(*source, output, remaining, buffer);
  }
  output.Sync();
  output.Close();
}

}  // namespace

FileSystem& SystemFileSystem() {
  static PosixFileSystem file_system;
  return file_system;
}

bool IsPathSeparator(char c) { return c == '/'; }

}  // namespace corvane
