// An existing file opened for reading and rewriting in place, on the plain descriptor
// calls that both POSIX and the Windows C runtime offer.
#include "program/database/update_file.h"

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <utility>

#include "program/job/job_error.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace corvane {
namespace {

#ifdef _WIN32
// Gives random access to an existing file through one descriptor, with the platform differences
// confined to a few small wrappers. Each read or write first seeks to its offset and then loops
// until all bytes are moved, so no call relies on the position left by an earlier one. An fd_ of
// -1 means that no file is held; moving, closing and destruction all keep to that, so a descriptor
// has one owner.
constexpr int kOpenFlags = _O_RDWR | _O_BINARY;
// The binary flag keeps the Windows runtime from translating line ends, which would change the
// bytes and shift offsets.
int OpenFile(const char* path) { return _open(path, kOpenFlags); }
std::int64_t SeekFile(int fd, std::int64_t offset, int whence) {
  return _lseeki64(fd, offset, whence);
}
int ReadFile(int fd, char* buffer, std::size_t size) {
  return _read(fd, buffer, static_cast<unsigned>(size));
}
int WriteFile(int fd, const char* data, std::size_t size) {
  return _write(fd, data, static_cast<unsigned>(size));
}
int CloseFile(int fd) { return _close(fd); }
#else
int OpenFile(const char* path) { return ::open(path, O_RDWR | O_CLOEXEC); }
std::int64_t SeekFile(int fd, std::int64_t offset, int whence) {
  return ::lseek(fd, static_cast<off_t>(offset), whence);
}
ssize_t ReadFile(int fd, char* buffer, std::size_t size) { return ::read(fd, buffer, size); }
ssize_t WriteFile(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
int CloseFile(int fd) { return ::close(fd); }
#endif

// Bounds one system call so that the count fits the Windows runtime's int result.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

}  // namespace

UpdateFile::~UpdateFile() {
  if (fd_ >= 0) CloseFile(fd_);
}

UpdateFile::UpdateFile(UpdateFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

UpdateFile& UpdateFile::operator=(UpdateFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) CloseFile(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

UpdateFile UpdateFile::Open(const std::string& path) {
  UpdateFile file;
  file.path_ = path;
  file.fd_ = OpenFile(path.c_str());
  // Thrown while fd_ is negative, so the destructor of the local object has nothing to close.
  if (file.fd_ < 0) ThrowFileError("open", path);
  return file;
}

std::int64_t UpdateFile::Length() {
  // This leaves the position at the end of the file, which is why ReadAt and WriteAt seek for
  // themselves.
  const std::int64_t end = SeekFile(fd_, 0, SEEK_END);
  if (end < 0) ThrowFileError("find the length of", path_);
  return end;
}

void UpdateFile::SeekTo(std::int64_t offset) {
  if (SeekFile(fd_, offset, SEEK_SET) != offset) ThrowFileError("seek in", path_);
}

void UpdateFile::ReadAt(std::int64_t offset, char* buffer, std::size_t size) {
  SeekTo(offset);
  while (size > 0) {
    const auto got = ReadFile(fd_, buffer, size < kMaxTransfer ? size : kMaxTransfer);
    if (got < 0) {
      // An interrupted call moved no bytes, so the same request is repeated with buffer and size
      // unchanged.
      if (errno == EINTR) continue;
      ThrowFileError("read", path_);
    }
    // Zero means end of file, which sets no errno, so the message is spelled out here.
    if (got == 0) throw JobError("cannot read '" + path_ + "': the file is shorter than expected");
    buffer += got;
    size -= static_cast<std::size_t>(got);
  }
}

void UpdateFile::WriteAt(std::int64_t offset, const char* data, std::size_t size) {
  SeekTo(offset);
  while (size > 0) {
    const auto put = WriteFile(fd_, data, size < kMaxTransfer ? size : kMaxTransfer);
    if (put < 0) {
      if (errno == EINTR) continue;
      ThrowFileError("write", path_);
    }
    // A write of zero bytes sets no error either; ENOSPC is passed explicitly, and throwing keeps
    // the loop from spinning.
    if (put == 0) ThrowFileError("write", path_, ENOSPC);
    data += put;
    size -= static_cast<std::size_t>(put);
  }
}

void UpdateFile::Close() {
  if (fd_ < 0) return;
  // fd_ is cleared before the close, so that even when it fails and throws, the destructor does
  // not close the same descriptor again.
  const int fd = std::exchange(fd_, -1);
  if (CloseFile(fd) != 0) ThrowFileError("close", path_);
}

}  // namespace corvane
