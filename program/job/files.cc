// POSIX (and MinGW CRT) implementation of the job's file layer.
#include "program/job/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "program/job/job_error.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
// <windows.h> maps ReplaceFile to ReplaceFileA; the job's own ReplaceFile is meant.
#undef ReplaceFile
#define CORVANE_OPEN ::_open
#define CORVANE_READ ::_read
#define CORVANE_WRITE ::_write
#define CORVANE_CLOSE ::_close
// Without binary mode the Windows runtime would translate line ends and treat a Ctrl-Z byte as the
// end of the file.
#define CORVANE_O_BINARY _O_BINARY
using StatBuffer = struct _stati64;
#define CORVANE_STAT ::_stati64
#define CORVANE_FSTAT ::_fstati64
#else
#include <unistd.h>
#define CORVANE_OPEN ::open
#define CORVANE_READ ::read
#define CORVANE_WRITE ::write
#define CORVANE_CLOSE ::close
#define CORVANE_O_BINARY 0
using StatBuffer = struct stat;
#define CORVANE_STAT ::stat
#define CORVANE_FSTAT ::fstat
#endif

namespace corvane {
namespace {

// The largest single read or write handed to the system.
constexpr std::size_t kMaxTransfer = 1 << 30;
// Written behind: the system is asked to start writing after this many new bytes.
constexpr std::int64_t kWriteBehindStep = std::int64_t{1} << 20;

}  // namespace

// The source is left with -1, so exactly one object closes the descriptor.
InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), length_(other.length_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    length_ = other.length_;
  }
  return *this;
}

InputFile::~InputFile() { Close(); }

InputFile InputFile::Open(const std::string& path) {
  InputFile file;
  file.path_ = path;
  // From here the local object owns the descriptor: a throw below closes it through the
  // destructor.
  file.fd_ = CORVANE_OPEN(path.c_str(), O_RDONLY | CORVANE_O_BINARY);
  if (file.fd_ < 0) ThrowFileError("open", path);
  StatBuffer info;
  if (CORVANE_FSTAT(file.fd_, &info) != 0) ThrowFileError("read", path);
  // POSIX lets a directory be opened read-only, and only a read would fail; refusing it here
  // reports the error at open time.
  if (S_ISDIR(info.st_mode)) ThrowFileError("read", path, EISDIR);
  file.length_ = static_cast<std::int64_t>(info.st_size);
#ifdef __linux__
  // Read once from start to end: a larger read-ahead for a file not in memory yet.
  ::posix_fadvise(file.fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return file;
}

std::size_t InputFile::Read(char* buffer, std::size_t size) {
  // Keeps the count within the int range of the Windows call. A caller asking for more gets a
  // short read, which does not mean the end of the file.
  if (size > kMaxTransfer) size = kMaxTransfer;
  for (;;) {
    auto got = CORVANE_READ(fd_, buffer, static_cast<unsigned>(size));
    if (got >= 0) return static_cast<std::size_t>(got);
    // EINTR means a signal arrived before any byte was read, so the same read is simply repeated.
    if (errno != EINTR) ThrowFileError("read", path_);
  }
}

void InputFile::Close() {
  if (fd_ >= 0) CORVANE_CLOSE(fd_);
  fd_ = -1;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)),
      used_(std::exchange(other.used_, 0)),
      written_(std::exchange(other.written_, 0)),
      error_(std::exchange(other.error_, 0)),
      write_behind_(std::exchange(other.write_behind_, false)),
      not_written_back_(std::exchange(other.not_written_back_, 0)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // Bytes still buffered for the old file are dropped, not written; call Close() first to keep
    // them.
    Abandon();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    buffer_ = std::move(other.buffer_);
    used_ = std::exchange(other.used_, 0);
    written_ = std::exchange(other.written_, 0);
    error_ = std::exchange(other.error_, 0);
    write_behind_ = std::exchange(other.write_behind_, false);
    not_written_back_ = std::exchange(other.not_written_back_, 0);
  }
  return *this;
}

OutputFile::~OutputFile() { Abandon(); }

OutputFile OutputFile::Create(const std::string& path, std::size_t buffer_size) {
  OutputFile file;
  file.path_ = path;
  file.fd_ = CORVANE_OPEN(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | CORVANE_O_BINARY, 0666);
  if (file.fd_ < 0) ThrowFileError("create", path);
  // A requested size of 0 becomes 1: single bytes are still buffered, and longer writes go
  // straight to the system.
  file.buffer_.resize(buffer_size == 0 ? 1 : buffer_size);
  return file;
}

void OutputFile::WriteBeyondBuffer(std::string_view bytes) {
  if (error_ != 0) ThrowFileError("write", path_, error_);
  written_ += static_cast<std::int64_t>(bytes.size());
  // Earlier bytes must reach the file first to keep the order. With a 65,536-byte buffer holding
  // 65,000, a write of 1,000 flushes the 65,000 and then starts the buffer again; one of 70,000
  // flushes and bypasses the buffer.
  Flush();
  if (bytes.size() >= buffer_.size()) {
    // Large writes go straight to the system.
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      std::size_t chunk = left < kMaxTransfer ? left : kMaxTransfer;
      auto put = CORVANE_WRITE(fd_, data, static_cast<unsigned>(chunk));
      if (put < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        ThrowFileError("write", path_, error_);
      }
      // The system may take fewer bytes than offered; the next round continues right after those
      // it took.
      data += put;
      left -= static_cast<std::size_t>(put);
    }
    NoteHandedOver(static_cast<std::int64_t>(bytes.size()));
    return;
  }
  // The flush emptied the buffer and these bytes are shorter than it, so they fit at its start.
  std::memcpy(buffer_.data(), bytes.data(), bytes.size());
  used_ = bytes.size();
}

void OutputFile::WriteInt32(std::int32_t value) {
  // Shifting the unsigned value gives the same bytes on any machine: 258 becomes 02 01 00 00, and
  // -2 becomes FE FF FF FF.
  auto u = static_cast<std::uint32_t>(value);
  char bytes[4] = {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                   static_cast<char>(u >> 24)};
  Write(bytes, 4);
}

void OutputFile::WriteUint64(std::uint64_t value) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  Write(bytes, 8);
}

void OutputFile::Flush() {
  if (error_ != 0) ThrowFileError("write", path_, error_);
  std::size_t done = 0;
  while (done < used_) {
    auto put = CORVANE_WRITE(fd_, buffer_.data() + done, static_cast<unsigned>(used_ - done));
    if (put < 0) {
      if (errno == EINTR) continue;
      // The unwritten rest is given up; with error_ set, no later write can put bytes after the
      // gap.
      used_ = 0;
      error_ = errno;
      ThrowFileError("write", path_, error_);
    }
    done += static_cast<std::size_t>(put);
  }
  used_ = 0;
  NoteHandedOver(static_cast<std::int64_t>(done));
}

void OutputFile::NoteHandedOver(std::int64_t bytes) noexcept {
  if (!write_behind_) return;
  not_written_back_ += bytes;
  // Sixteen full flushes of a 65,536-byte buffer make 1,048,576 bytes and reach the step.
  if (not_written_back_ >= kWriteBehindStep) StartWriteBack();
}

void OutputFile::StartWriteBack() noexcept {
  not_written_back_ = 0;
#ifdef __linux__
  // The whole file: pages already being written or clean are skipped by the system.
  if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void OutputFile::Sync() {
  // The system can only sync bytes it already has, so the buffer goes first.
  Flush();
#ifdef _WIN32
  if (::_commit(fd_) != 0) ThrowFileError("write", path_);
#else
  if (::fsync(fd_) != 0) {
    // Kept because the system may report a failed write-back only once; a second sync could
    // otherwise seem to succeed.
    error_ = errno;
    ThrowFileError("write", path_, error_);
  }
#endif
}

void OutputFile::Close() {
  if (fd_ < 0) return;
  try {
    Flush();
  } catch (...) {
    // A failed flush still releases the descriptor before the failure is passed on.
    Abandon();
    throw;
  }
  // Cleared before closing, so that after a failed close the destructor does not close the same
  // number again, which may by then belong to another file.
  int fd = std::exchange(fd_, -1);
  if (CORVANE_CLOSE(fd) != 0) ThrowFileError("write", path_);
}

void OutputFile::Abandon() noexcept {
  if (fd_ >= 0) CORVANE_CLOSE(fd_);
  fd_ = -1;
  used_ = 0;
}

bool FileExists(const std::string& path) {
  StatBuffer info;
  // True for a directory too; a path that cannot be examined for whatever reason counts as absent.
  return CORVANE_STAT(path.c_str(), &info) == 0;
}

std::int64_t FileLength(const std::string& path) {
  StatBuffer info;
  if (CORVANE_STAT(path.c_str(), &info) != 0) ThrowFileError("read", path);
  return static_cast<std::int64_t>(info.st_size);
}

void DeleteFileIfPresent(const std::string& path) {
  if (std::remove(path.c_str()) == 0 || errno == ENOENT) return;
  // Saved first, since the check below may overwrite errno.
  int error = errno;
  if (!FileExists(path)) return;
  ThrowFileError("delete", path, error);
}

void ReplaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
  if (!::MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Read before any other system call can replace it.
    DWORD code = ::GetLastError();
    // Zeroed so that the reason is empty if no message text can be had.
    char text[512] = {0};
    ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                     text, sizeof text, nullptr);
    std::string reason(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    throw JobError("cannot replace '" + to + "': " + reason);
  }
#else
  // Replaces the target atomically, but only within one file system; across two, rename fails.
  if (std::rename(from.c_str(), to.c_str()) != 0) ThrowFileError("replace", to);
#endif
}

}  // namespace corvane
