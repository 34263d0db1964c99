// The file system of POSIX systems: plain descriptors; on Linux also the read-ahead
// hint, the write-behind request and the in-kernel copy of a concatenation.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

#include "program/platform/file_system.h"
#include "program/platform/job_error.h"
#include "program/platform/last_resort_removal.h"
#include "program/platform/output_file.h"

namespace corvane {
namespace {

// How long a job waits for a FIFO's writer between two looks at its window.
constexpr int kFifoWaitMilliseconds = 100;
constexpr auto kFifoLookInterval = std::chrono::milliseconds(kFifoWaitMilliseconds);

// Links followed from a name to the file it stands for, at most (the system's own
// limit of a path's links).
constexpr int kMaxLinksFollowed = 40;

// The largest single read or write handed to the system.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;
// The output's own buffer of a concatenation only ever holds one chunk handed over.
constexpr std::size_t kConcatenationBufferSize = std::size_t{64} << 10;

class PosixSequentialFile final : public SequentialFile {
 public:
  PosixSequentialFile(std::string path, int fd, std::int64_t length, bool regular)
      : SequentialFile(std::move(path)), fd_(fd), length_(length), regular_(regular) {}
  ~PosixSequentialFile() override { ::close(fd_); }

  // From now on a read that waits for data calls keep_waiting at least every
  // kFifoLookInterval, and throws WaitCancelled once it returns false.
  void set_keep_waiting(std::function<bool()> keep_waiting) {
    keep_waiting_ = std::move(keep_waiting);
    last_look_ = std::chrono::steady_clock::now();
  }

  std::int64_t length() const override { return length_; }
  std::size_t Read(char* buffer, std::size_t size) override {
    if (size > kMaxTransfer) size = kMaxTransfer;
    if (keep_waiting_) WaitForData();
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
  // Returns once a read will not wait: data, or the writer gone. A writer that keeps
  // the pipe full never lets the poll wait, so the looks are timed, not counted.
  void WaitForData() {
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (now - last_look_ >= kFifoLookInterval) {
        last_look_ = now;
        if (!keep_waiting_()) throw WaitCancelled();
      }
      pollfd wait{fd_, POLLIN, 0};
      const int ready = ::poll(&wait, 1, kFifoWaitMilliseconds);
      if (ready > 0) return;
      if (ready < 0 && errno != EINTR) ThrowFileError("read", path());
    }
  }

  int fd_;
  std::int64_t length_;
  bool regular_;
  std::function<bool()> keep_waiting_;
  std::chrono::steady_clock::time_point last_look_{};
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
  std::intptr_t SystemHandle() const override { return fd_; }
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
  auto file = std::make_unique<PosixSequentialFile>(
      path, fd, static_cast<std::int64_t>(info.st_size), S_ISREG(info.st_mode));
  // A pipe's writer may pause for as long as it likes: the job is served meanwhile.
  if (keep_waiting != nullptr && S_ISFIFO(info.st_mode)) file->set_keep_waiting(*keep_waiting);
  return file;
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

// The folder part of path, up to and including its last '/', or empty.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that a job replaces when it replaces the one at path.
struct ReplacedFile {
  std::string path;
  // A regular file is there, whose attributes the new one takes.
  bool keep = false;
  struct stat info {};
};

// path itself, or, where path is a symbolic link, the file at the end of its links (a
// missing one included): the user set the link up to have the file kept elsewhere (a
// device's sync folder). Only links made by the process's user or by root are
// followed, so that a link planted by someone else in a shared folder cannot make
// the job replace a file of theirs' choosing; a link to anything but a regular file,
// or a chain of too many, is not followed either. A link not followed is replaced
// itself, as a plain name would be.
ReplacedFile FileReplacedAt(const std::string& path) {
  ReplacedFile result{path};
  std::string at = path;
  for (int links = 0; links <= kMaxLinksFollowed; ++links) {
    struct stat info;
    if (::lstat(at.c_str(), &info) != 0) {
      // The end of a dangling link is made; a name that is not there is just made.
      if (links > 0 && errno == ENOENT) result.path = at;
      return result;
    }
    if (!S_ISLNK(info.st_mode)) {
      if (S_ISREG(info.st_mode)) result = {at, true, info};
      return result;
    }
    if (info.st_uid != ::geteuid() && info.st_uid != 0) return result;
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t size = ::readlink(at.c_str(), target.data(), target.size());
    if (size <= 0 || static_cast<std::size_t>(size) >= target.size()) return result;
    target.resize(static_cast<std::size_t>(size));
    at = target.front() == '/' ? target : FolderOf(at) + target;
  }
  return result;
}

// Gives the file of fd the permission bits of old, and its owner and group where the
// process may set them (root may; a user may set a group of theirs). Best effort: a
// file whose owner cannot be kept is the job's user's, as any new file is.
void KeepAttributes(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), old.st_gid));
  }
  // After the owner: a change of owner clears the set-user-ID and set-group-ID bits.
  static_cast<void>(::fchmod(fd, old.st_mode & 07777));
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
  void Replace(const std::string& from, const std::string& to) override;
  std::unique_ptr<WritableFile> CreateReplacing(const std::string& path) override {
    const ReplacedFile target = FileReplacedAt(path);
    DeleteIfPresent(target.path);
    std::unique_ptr<PosixWritableFile> file = CreatePosixOutput(target.path);
    if (target.keep) KeepAttributes(file->fd(), target.info);
    return file;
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

void PosixFileSystem::Replace(const std::string& from, const std::string& to) {
  const ReplacedFile target = FileReplacedAt(to);
  if (target.keep) {
    const int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      KeepAttributes(fd, target.info);
      ::close(fd);
    }
  }
  if (target.path == to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) ThrowFileError("replace", to);
    return;
  }
  // Through a link: the file it points to is replaced, in its own folder.
  const std::string folder = FolderOf(target.path);
  if (std::rename(from.c_str(), target.path.c_str()) != 0) {
    if (errno != EXDEV) ThrowFileError("replace", target.path);
    // Another file system: the new file is copied next to the one it replaces first,
    // so that the replacement itself is one step there.
    std::string temporary = target.path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) ThrowFileError("create a file next to", target.path);
    const LastResortRemoval removal({temporary});
    try {
      std::unique_ptr<PosixSequentialFile> source = OpenPosixInput(from);
      struct stat made;
      if (target.keep) {
        KeepAttributes(fd, target.info);
      } else if (::fstat(source->fd(), &made) == 0) {
        static_cast<void>(::fchmod(fd, made.st_mode & 07777));
      }
      OutputFile output(std::make_unique<PosixWritableFile>(temporary, fd),
                        kConcatenationBufferSize);
      std::unique_ptr<char[]> buffer;
      CopyByChunks(*source, output, source->length(), buffer);
      output.Sync();
      output.Close();
      if (std::rename(temporary.c_str(), target.path.c_str()) != 0) {
        ThrowFileError("replace", target.path);
      }
    } catch (...) {
      ::unlink(temporary.c_str());
      throw;
    }
    ::unlink(from.c_str());
  }
  try {
    SyncFolder(folder);
  } catch (const JobError& error) {
    throw JobError(std::string(error.what()) + "; the new '" + target.path +
                   "' is in place, but a power cut may still undo that");
  }
}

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
