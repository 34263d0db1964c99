// The file system of Windows: file handles of the wide calls, every path in the form
// that works past 260 characters (SystemPath), MoveFileExW for the one-step
// replacement, file identities for "same file?". A file that another program holds
// (a virus scan, an indexer, a sync client) is waited for a little before a delete or
// a replacement gives up, and is then named as such.
#include <windows.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "program/platform/file_system.h"
#include "program/platform/job_error.h"
#include "program/platform/windows_path.h"

namespace corvane {
namespace {

// The largest single read or write handed to the system.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// A file held by another program is tried again this many times, after 25 ms, 50 ms,
// ...: about two seconds in all.
constexpr int kHeldRetries = 12;
constexpr DWORD kHeldDelayStepMs = 25;

// The errors of a file that another program holds open without sharing it.
bool IsHeld(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// The C library's error number of the common errors, whose texts the job's messages
// share with POSIX systems; 0 for the others, which keep the system's own text.
int ErrorNumberOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return 0;
  }
}

[[noreturn]] void ThrowSystemError(const std::string& action, const std::string& path,
                                   DWORD error) {
  if (IsHeld(error)) ThrowFileInUse(action, path);
  const int number = ErrorNumberOf(error);
  if (number != 0) ThrowFileError(action, path, number);
  throw JobError("cannot " + action + " '" + path + "': " + SystemErrorText(error));
}

[[noreturn]] void ThrowLastError(const std::string& action, const std::string& path) {
  ThrowSystemError(action, path, ::GetLastError());
}

// Runs step (true on success) until it succeeds, or fails for another reason than a
// held file, or the held file has been waited for long enough. Returns 0 on success,
// otherwise the last error.
template <typename Step>
DWORD WaitingForHeldFile(Step step) {
  for (int attempt = 1;; ++attempt) {
    if (step()) return 0;
    const DWORD error = ::GetLastError();
    if (!IsHeld(error) || attempt > kHeldRetries) return error;
    ::Sleep(kHeldDelayStepMs * static_cast<DWORD>(attempt));
  }
}

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The attributes of path, or INVALID_FILE_ATTRIBUTES.
DWORD AttributesOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    return INVALID_FILE_ATTRIBUTES;
  }
  return data.dwFileAttributes;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Reads up to size bytes at offset, or at the file's position when offset is negative.
// Returns 0 at the end of the file (or of a pipe whose writer has gone).
std::size_t ReadSome(HANDLE handle, const std::string& path, char* buffer, std::size_t size,
                     std::int64_t offset) {
  if (size > kMaxTransfer) size = kMaxTransfer;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  if (!::ReadFile(handle, buffer, static_cast<DWORD>(size), &got, offset < 0 ? nullptr : &at)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
    ThrowSystemError("read", path, error);
  }
  return got;
}

// Writes all size bytes at offset, or at the file's position when offset is negative.
void WriteAll(HANDLE handle, const std::string& path, const char* data, std::size_t size,
              std::int64_t offset) {
  while (size > 0) {
    const std::size_t chunk = size < kMaxTransfer ? size : kMaxTransfer;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD put = 0;
    if (!::WriteFile(handle, data, static_cast<DWORD>(chunk), &put, offset < 0 ? nullptr : &at)) {
      ThrowLastError("write", path);
    }
    if (put == 0) ThrowFileError("write", path, ENOSPC);
    data += put;
    size -= put;
    if (offset >= 0) offset += put;
  }
}

std::int64_t SizeOf(HANDLE handle, const std::string& action, const std::string& path) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle, &size)) ThrowLastError(action, path);
  return static_cast<std::int64_t>(size.QuadPart);
}

class WindowsSequentialFile final : public SequentialFile {
 public:
  WindowsSequentialFile(std::string path, HANDLE handle, std::int64_t length, bool regular)
      : SequentialFile(std::move(path)), handle_(handle), length_(length), regular_(regular) {}
  ~WindowsSequentialFile() override { ::CloseHandle(handle_); }

  std::int64_t length() const override { return length_; }
  std::size_t Read(char* buffer, std::size_t size) override {
    return ReadSome(handle_, path(), buffer, size, -1);
  }
  FileStamp Stamp() override {
    // The handle's last-write time, in 100 ns steps.
    FILETIME written;
    const std::int64_t size = SizeOf(handle_, "read", path());
    if (!::GetFileTime(handle_, nullptr, nullptr, &written)) ThrowLastError("read", path());
    return {size, static_cast<std::int64_t>((std::uint64_t{written.dwHighDateTime} << 32) |
                                            written.dwLowDateTime)};
  }
  bool CanReadAgain() const override { return regular_; }

 private:
  HANDLE handle_;
  std::int64_t length_;
  bool regular_;
};

class WindowsRandomAccessFile final : public RandomAccessFile {
 public:
  WindowsRandomAccessFile(std::string path, HANDLE handle, std::int64_t length)
      : RandomAccessFile(std::move(path)), handle_(handle), length_(length) {}
  ~WindowsRandomAccessFile() override { ::CloseHandle(handle_); }

  std::int64_t length() const override { return length_; }
  std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const std::size_t got = ReadSome(handle_, path(), buffer + done, size - done,
                                       offset + static_cast<std::int64_t>(done));
      if (got == 0) break;
      done += got;
    }
    return done;
  }

 private:
  HANDLE handle_;
  std::int64_t length_;
};

class WindowsWritableFile final : public WritableFile {
 public:
  WindowsWritableFile(std::string path, HANDLE handle)
      : WritableFile(std::move(path)), handle_(handle) {}
  ~WindowsWritableFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }

  void Append(const char* data, std::size_t size) override {
    WriteAll(handle_, path(), data, size, -1);
  }
  void WriteAt(std::int64_t offset, const char* data, std::size_t size) override {
    WriteAll(handle_, path(), data, size, offset);
  }
  void Sync() override {
    if (!::FlushFileBuffers(handle_)) ThrowLastError("write", path());
  }
  void Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    if (!::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE))) {
      ThrowLastError("write", path());
    }
  }

 private:
  HANDLE handle_;
};

class WindowsUpdatableFile final : public UpdatableFile {
 public:
  WindowsUpdatableFile(std::string path, HANDLE handle)
      : UpdatableFile(std::move(path)), handle_(handle) {}
  ~WindowsUpdatableFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }

  std::int64_t Length() override { return SizeOf(handle_, "find the length of", path()); }
  void ReadAt(std::int64_t offset, char* buffer, std::size_t size) override {
    while (size > 0) {
      const std::size_t got = ReadSome(handle_, path(), buffer, size, offset);
      if (got == 0) {
        throw JobError("cannot read '" + path() + "': the file is shorter than expected");
      }
      buffer += got;
      size -= got;
      offset += static_cast<std::int64_t>(got);
    }
  }
  void WriteAt(std::int64_t offset, const char* data, std::size_t size) override {
    WriteAll(handle_, path(), data, size, offset);
  }
  void Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    if (!::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE))) {
      ThrowLastError("close", path());
    }
  }

 private:
  HANDLE handle_;
};

// The volume and file index of path, or false when it cannot be opened.
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  return known;
}

// Opens an existing file to read it, shared with every other reader and writer. A
// folder fails with EISDIR under action_for_folder.
HANDLE OpenToRead(const std::string& path, const std::wstring& system_path, DWORD flags,
                  const char* action_for_folder) {
  HANDLE handle = ::CreateFileW(system_path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr);
  if (handle != INVALID_HANDLE_VALUE) return handle;
  const DWORD error = ::GetLastError();
  if (error == ERROR_ACCESS_DENIED && IsFolder(system_path)) {
    ThrowFileError(action_for_folder, path, EISDIR);
  }
  ThrowSystemError("open", path, error);
}

class WindowsFileSystem final : public FileSystem {
 public:
  std::unique_ptr<SequentialFile> OpenInput(const std::string& path) override {
    HANDLE handle = OpenToRead(path, SystemPath(path), FILE_FLAG_SEQUENTIAL_SCAN, "open");
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
      // A pipe or a device: read once, its length unknown.
      return std::make_unique<WindowsSequentialFile>(path, handle, 0, false);
    }
    std::int64_t length = 0;
    try {
      length = SizeOf(handle, "read", path);
    } catch (...) {
      ::CloseHandle(handle);
      throw;
    }
    return std::make_unique<WindowsSequentialFile>(path, handle, length, true);
  }
  std::unique_ptr<RandomAccessFile> OpenForReading(const std::string& path) override {
    HANDLE handle = OpenToRead(path, SystemPath(path), FILE_ATTRIBUTE_NORMAL, "read");
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
      ::CloseHandle(handle);
      throw JobError("cannot read '" + path + "': not a regular file");
    }
    std::int64_t length = 0;
    try {
      length = SizeOf(handle, "read", path);
    } catch (...) {
      ::CloseHandle(handle);
      throw;
    }
    return std::make_unique<WindowsRandomAccessFile>(path, handle, length);
  }
  std::unique_ptr<WritableFile> CreateOutput(const std::string& path) override {
    // CREATE_NEW: never through a name that is there.
    HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) ThrowOutputExists(path);
      ThrowSystemError("create", path, error);
    }
    return std::make_unique<WindowsWritableFile>(path, handle);
  }
  std::unique_ptr<UpdatableFile> OpenForUpdate(const std::string& path) override {
    HANDLE handle =
        ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) ThrowLastError("open", path);
    return std::make_unique<WindowsUpdatableFile>(path, handle);
  }
  bool Exists(const std::string& path) override {
    return AttributesOf(SystemPath(path)) != INVALID_FILE_ATTRIBUTES;
  }
  std::int64_t Length(const std::string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &data)) {
      ThrowLastError("read", path);
    }
    return static_cast<std::int64_t>((std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
  }
  void DeleteIfPresent(const std::string& path) override {
    const std::wstring system_path = SystemPath(path);
    const DWORD error = WaitingForHeldFile([&] { return ::DeleteFileW(system_path.c_str()) != 0; });
    if (error != 0 && !IsMissing(error)) ThrowSystemError("delete", path, error);
  }
  void Replace(const std::string& from, const std::string& to) override {
    const std::wstring source = SystemPath(from);
    const std::wstring target = SystemPath(to);
    // Never a folder, which some systems' renames would replace when asked to.
    if (IsFolder(target)) ThrowFileError("replace", to, EISDIR);
    // A target that another program holds open makes the rename fail with "access
    // denied" rather than a sharing violation; it is told apart from a target that may
    // not be replaced at all by opening it as a replacement would.
    const DWORD error = WaitingForHeldFile([&] {
      if (::MoveFileExW(source.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
      }
      if (::GetLastError() == ERROR_ACCESS_DENIED && IsHeld(HeldError(target))) {
        ::SetLastError(ERROR_SHARING_VIOLATION);
      }
      return false;
    });
    if (error != 0) ThrowSystemError("replace", to, error);
  }
  void CheckReplaceable(const std::string& path) override {
    const std::wstring system_path = SystemPath(path);
    const DWORD error = WaitingForHeldFile([&] {
      const DWORD held = HeldError(system_path);
      ::SetLastError(held);
      return held == 0;
    });
    if (IsMissing(error)) return;
    if (error != 0) ThrowSystemError("replace", path, error);
    const DWORD attributes = AttributesOf(system_path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      throw JobError("cannot replace '" + path + "': the file is read-only");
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

 private:
  // 0 when the file at path could be deleted or replaced now as far as other programs
  // go: it opens with delete access, shared with everyone, and is closed again. Else
  // the error of that open (a sharing violation when another program holds it).
  static DWORD HeldError(const std::wstring& path) {
    HANDLE handle =
        ::CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return ::GetLastError();
    ::CloseHandle(handle);
    return 0;
  }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static WindowsFileSystem file_system;
  return file_system;
}

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace corvane
