// The file system of Windows: the C runtime's descriptors for reading and writing,
// MoveFileEx for the one-step replacement, file identities for "same file?".
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

#include "program/platform/file_system.h"
#include "program/platform/job_error.h"

namespace corvane {
namespace {

// Bounds one system call so that the count fits the runtime's int result.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// The system's message for error, without its line end.
std::string SystemMessage(DWORD error) {
  char text[512] = {0};
  ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                   text, sizeof text, nullptr);
  std::string reason(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  return reason;
}

// True when path names a folder. The runtime refuses to open a folder (EACCES); this
// tells the two apart, so that a folder is reported as such, as on POSIX systems.
bool IsFolder(const std::string& path) {
  // The runtime's stat takes no trailing separator.
  std::string folder = path;
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  struct _stati64 info;
  return ::_stati64(folder.c_str(), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFDIR;
}

class WindowsSequentialFile final : public SequentialFile {
 public:
  WindowsSequentialFile(std::string path, int fd, std::int64_t length, bool regular)
      : SequentialFile(std::move(path)), fd_(fd), length_(length), regular_(regular) {}
  ~WindowsSequentialFile() override { ::_close(fd_); }

  std::int64_t length() const override { return length_; }
  std::size_t Read(char* buffer, std::size_t size) override {
    if (size > kMaxTransfer) size = kMaxTransfer;
    for (;;) {
      const int got = ::_read(fd_, buffer, static_cast<unsigned>(size));
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) ThrowFileError("read", path());
    }
  }
  FileStamp Stamp() override {
    // The handle's last-write time, in 100 ns steps: the runtime's stat gives seconds.
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
    LARGE_INTEGER size;
    FILETIME written;
    if (handle == INVALID_HANDLE_VALUE || !::GetFileSizeEx(handle, &size) ||
        !::GetFileTime(handle, nullptr, nullptr, &written)) {
      throw JobError("cannot read '" + path() + "': " + SystemMessage(::GetLastError()));
    }
    return {static_cast<std::int64_t>(size.QuadPart),
            static_cast<std::int64_t>((std::uint64_t{written.dwHighDateTime} << 32) |
                                      written.dwLowDateTime)};
  }
  bool CanReadAgain() const override { return regular_; }

 private:
  int fd_;
  std::int64_t length_;
  bool regular_;
};

// Reads at an offset through a seek and a read: the C runtime has no positioned read.
class WindowsRandomAccessFile final : public RandomAccessFile {
 public:
  WindowsRandomAccessFile(std::string path, int fd, std::int64_t length)
      : RandomAccessFile(std::move(path)), fd_(fd), length_(length) {}
  ~WindowsRandomAccessFile() override { ::_close(fd_); }

  std::int64_t length() const override { return length_; }
  std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const std::int64_t at = offset + static_cast<std::int64_t>(done);
      if (position_ != at) {
        position_ = ::_lseeki64(fd_, at, SEEK_SET);
        if (position_ != at) {
          position_ = -1;
          ThrowFileError("read", path());
        }
      }
      const std::size_t chunk = size - done < kMaxTransfer ? size - done : kMaxTransfer;
      const int got = ::_read(fd_, buffer + done, static_cast<unsigned>(chunk));
      if (got < 0) {
        if (errno == EINTR) continue;
        position_ = -1;
        ThrowFileError("read", path());
      }
      if (got == 0) break;
      position_ += got;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

 private:
  int fd_;
  std::int64_t length_;
  // Where the next read starts without a seek; -1 when unknown.
  std::int64_t position_ = 0;
};

class WindowsWritableFile final : public WritableFile {
 public:
  WindowsWritableFile(std::string path, int fd) : WritableFile(std::move(path)), fd_(fd) {}
  ~WindowsWritableFile() override {
    if (fd_ >= 0) ::_close(fd_);
  }

  void Append(const char* data, std::size_t size) override {
    while (size > 0) {
      const int put =
          ::_write(fd_, data, static_cast<unsigned>(size < kMaxTransfer ? size : kMaxTransfer));
      if (put < 0) {
        if (errno == EINTR) continue;
        ThrowFileError("write", path());
      }
      data += put;
      size -= static_cast<std::size_t>(put);
    }
  }
  // A seek and a write: the C runtime has no positioned write. One thread writes a
  // file, so nothing moves the position in between.
  void WriteAt(std::int64_t offset, const char* data, std::size_t size) override {
    if (::_lseeki64(fd_, offset, SEEK_SET) < 0) ThrowFileError("seek in", path());
    Append(data, size);
  }
  void Sync() override {
    if (::_commit(fd_) != 0) ThrowFileError("write", path());
  }
  void Close() override {
    if (fd_ < 0) return;
    if (::_close(std::exchange(fd_, -1)) != 0) ThrowFileError("write", path());
  }

 private:
  int fd_;
};

class WindowsUpdatableFile final : public UpdatableFile {
 public:
  WindowsUpdatableFile(std::string path, int fd) : UpdatableFile(std::move(path)), fd_(fd) {}
  ~WindowsUpdatableFile() override {
    if (fd_ >= 0) ::_close(fd_);
  }

  std::int64_t Length() override {
    const std::int64_t end = ::_lseeki64(fd_, 0, SEEK_END);
    if (end < 0) ThrowFileError("find the length of", path());
    return end;
  }
  void ReadAt(std::int64_t offset, char* buffer, std::size_t size) override {
    SeekTo(offset);
    while (size > 0) {
      const int got =
          ::_read(fd_, buffer, static_cast<unsigned>(size < kMaxTransfer ? size : kMaxTransfer));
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
      const int put =
          ::_write(fd_, data, static_cast<unsigned>(size < kMaxTransfer ? size : kMaxTransfer));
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
    if (::_close(std::exchange(fd_, -1)) != 0) ThrowFileError("close", path());
  }

 private:
  void SeekTo(std::int64_t offset) {
    if (::_lseeki64(fd_, offset, SEEK_SET) != offset) ThrowFileError("seek in", path());
  }

  int fd_;
};

// The volume and file index of path, or false when it cannot be opened.
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE handle =
      ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  return known;
}

class WindowsFileSystem final : public FileSystem {
 public:
  std::unique_ptr<SequentialFile> OpenInput(const std::string& path) override {
    const int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
      // The runtime refuses a folder with EACCES; say what it is, as POSIX systems do.
      const int error = errno;
      // The runtime's stat takes no trailing separator.
      std::string folder = path;
      while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
      struct _stati64 what;
      if (::_stati64(folder.c_str(), &what) == 0 && (what.st_mode & _S_IFMT) == _S_IFDIR) {
        ThrowFileError("open", path, EISDIR);
      }
      ThrowFileError("open", path, error);
    }
    struct _stati64 info;
    if (::_fstati64(fd, &info) != 0) {
      const int error = errno;
      ::_close(fd);
      ThrowFileError("read", path, error);
    }
    if ((info.st_mode & _S_IFMT) == _S_IFDIR) {
      ::_close(fd);
      ThrowFileError("read", path, EISDIR);
    }
    return std::make_unique<WindowsSequentialFile>(
        path, fd, static_cast<std::int64_t>(info.st_size), (info.st_mode & _S_IFMT) == _S_IFREG);
  }
  std::unique_ptr<RandomAccessFile> OpenForReading(const std::string& path) override {
    const int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
      const int error = errno;
      if (IsFolder(path)) ThrowFileError("read", path, EISDIR);
      ThrowFileError("open", path, error);
    }
    struct _stati64 info;
    int error = 0;
    if (::_fstati64(fd, &info) != 0) {
      error = errno;
    } else if ((info.st_mode & _S_IFMT) == _S_IFDIR) {
      error = EISDIR;
    } else if ((info.st_mode & _S_IFMT) != _S_IFREG) {
      ::_close(fd);
      throw JobError("cannot read '" + path + "': not a regular file");
    }
    if (error != 0) {
      ::_close(fd);
      ThrowFileError("read", path, error);
    }
    return std::make_unique<WindowsRandomAccessFile>(path, fd,
                                                     static_cast<std::int64_t>(info.st_size));
  }
  std::unique_ptr<WritableFile> CreateOutput(const std::string& path) override {
    // _O_CREAT | _O_EXCL is CreateFile's CREATE_NEW: never through a name that is there.
    const int fd =
        ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
      if (errno == EEXIST) ThrowOutputExists(path);
      ThrowFileError("create", path);
    }
    return std::make_unique<WindowsWritableFile>(path, fd);
  }
  std::unique_ptr<UpdatableFile> OpenForUpdate(const std::string& path) override {
    const int fd = ::_open(path.c_str(), _O_RDWR | _O_BINARY);
    if (fd < 0) ThrowFileError("open", path);
    return std::make_unique<WindowsUpdatableFile>(path, fd);
  }
  bool Exists(const std::string& path) override {
    struct _stati64 info;
    return ::_stati64(path.c_str(), &info) == 0;
  }
  std::int64_t Length(const std::string& path) override {
    struct _stati64 info;
    if (::_stati64(path.c_str(), &info) != 0) ThrowFileError("read", path);
    return static_cast<std::int64_t>(info.st_size);
  }
  void DeleteIfPresent(const std::string& path) override {
    if (std::remove(path.c_str()) == 0 || errno == ENOENT) return;
    const int error = errno;
    if (!Exists(path)) return;
    ThrowFileError("delete", path, error);
  }
  void Replace(const std::string& from, const std::string& to) override {
    if (!::MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      throw JobError("cannot replace '" + to + "': " + SystemMessage(::GetLastError()));
    }
  }
  void Concatenate(const std::string& output, const std::vector<std::string>& sources,
                   CopyMethod) override {
    ConcatenateByChunks(*this, output, sources);
  }
  bool SameFile(const std::string& first, const std::string& second) override {
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    return FileIdentity(first, a) && FileIdentity(second, b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static WindowsFileSystem file_system;
  return file_system;
}

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace corvane
