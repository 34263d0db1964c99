// The file system of Windows: file handles of the wide calls, every path in the form
// that works past 260 characters (SystemPath), MoveFileExW for the one-step
// replacement, file identities for "same file?". A file that another program holds
// (a virus scan, an indexer, a sync client) is waited for a little before a delete or
// a replacement gives up, and is then named as such.
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "program/platform/file_system.h"
#include "program/platform/job_error.h"
#include "program/platform/utf16_text.h"
#include "program/platform/windows_path.h"
#include "program/platform/windows_replacing.h"
#include "program/platform/windows_retry.h"

namespace corvane {
namespace {

// The largest single read or write handed to the system.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// Every handle of a job's file lets others read and delete it: the stop handler's
// removal of the temporary files and a scanner's look at them both work while the job
// writes them.
constexpr DWORD kShareReadDelete = FILE_SHARE_READ | FILE_SHARE_DELETE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The errors of a file that another program holds open without sharing it.
bool IsHeld(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// "cannot <action> '<path>'", with the number of tries where there were several.
std::string CannotText(const std::string& action, const std::string& path, int tries) {
  std::string text = "cannot " + action + " '" + path + "'";
  if (tries > 1) text += " after " + std::to_string(tries) + " tries";
  return text;
}

[[noreturn]] void ThrowInUse(const std::string& action, const std::string& path, int tries) {
  throw JobError(CannotText(action, path, tries) + ": " + kFileInUseReason);
}

[[noreturn]] void ThrowSystemError(const std::string& action, const std::string& path, DWORD error,
                                   int tries = 1) {
  if (IsHeld(error)) ThrowInUse(action, path, tries);
  // The system's own words, as every other program of this system tells the error.
  throw JobError(CannotText(action, path, tries) + ": " + SystemErrorText(error));
}

[[noreturn]] void ThrowLastError(const std::string& action, const std::string& path) {
  ThrowSystemError(action, path, ::GetLastError());
}

// 0 when call returned true, else the error it failed with, read at once.
template <typename Call>
DWORD ErrorOf(Call call) {
  return call() ? 0 : ::GetLastError();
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
    if (put == 0) ThrowSystemError("write", path, ERROR_DISK_FULL);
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
  std::intptr_t SystemHandle() const override { return reinterpret_cast<std::intptr_t>(handle_); }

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
  HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  return known;
}

// What tells one file from another after a rename: its volume and file index where the
// file system keeps one, and its length and last write.
struct Identity {
  DWORD volume = 0;
  std::uint64_t index = 0;
  std::uint64_t length = 0;
  std::uint64_t written = 0;
  // Equal when both name one file; without a file index (some network file systems)
  // the length and the last write have to do.
  bool SameAs(const Identity& other) const {
    if (length != other.length || written != other.written) return false;
    return index == 0 || other.index == 0 || (volume == other.volume && index == other.index);
  }
};

// The identity of the file at path (opened for its attributes only, which no other
// program's sharing keeps out), or the error of the open.
DWORD IdentityOf(const std::wstring& path, Identity& identity) {
  HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ::GetLastError();
  BY_HANDLE_FILE_INFORMATION info;
  const DWORD error = ErrorOf([&] { return ::GetFileInformationByHandle(handle, &info); });
  ::CloseHandle(handle);
  if (error != 0) return error;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity.length = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  identity.written = (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                     info.ftLastWriteTime.dwLowDateTime;
  return 0;
}

bool IsReadOnly(const std::wstring& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Opens an existing file to read it, shared with every other reader and writer; a
// file that another program holds is tried again. A folder fails with EISDIR under
// action_for_folder.
HANDLE OpenToRead(const std::string& path, const std::wstring& system_path, DWORD flags,
                  const char* action_for_folder) {
  if (IsFolder(system_path)) ThrowFileError(action_for_folder, path, EISDIR);
  HANDLE handle = INVALID_HANDLE_VALUE;
  const RetryOutcome outcome = RetryFileCall([&] {
    handle = ::CreateFileW(system_path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           flags, nullptr);
    return handle != INVALID_HANDLE_VALUE ? 0 : ::GetLastError();
  });
  if (outcome.error != 0) ThrowSystemError("open", path, outcome.error, outcome.tries);
  return handle;
}

// A fresh name in the folder of path for a file on its way out: the file's own name
// with a number of this moment behind it.
std::wstring AsideName(const std::wstring& path) {
  static std::atomic<unsigned> counter{0};
  std::wstring name = path + L".deleted-";
  const std::uint64_t stamp = (std::uint64_t{::GetCurrentProcessId()} << 32) ^ ::GetTickCount64() ^
                              (std::uint64_t{counter.fetch_add(1)} << 48);
  for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(stamp >> shift) & 0xF];
  return name;
}

// Renames the file open as handle (with delete access) to system_path, a "\\?\" path
// of the same folder. Returns 0 or the error.
DWORD RenameOpenFile(HANDLE handle, const std::wstring& system_path) {
  // The call takes the system's own form of the path: "\??\" where the wide calls
  // take "\\?\".
  std::wstring name = system_path;
  if (name.rfind(L"\\\\?\\", 0) == 0) name[1] = L'?';
  const std::size_t bytes = name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(info->FileName, name.data(), bytes);
  return ErrorOf([&] {
    return ::SetFileInformationByHandle(handle, FileRenameInfo, info,
                                        static_cast<DWORD>(buffer.size()));
  });
}

// FileDispositionInfoEx and its flags (Windows 10 1607), which the headers offer only
// to programs that require that version.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
struct DispositionInfoEx {
  DWORD flags;
};
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;

// Deletes the file at path so that its name is free at once, even while another
// program keeps the file open with deletion shared (a log viewer, a scanner): a plain
// delete would leave the name taken until that program lets go, and a new file of that
// name could not be made meanwhile. Where the system deletes the POSIX way (NTFS on
// Windows 10) the name goes at once; elsewhere the file is first renamed out of the
// way, then deleted. Returns 0 or the error of the failed call.
DWORD DeleteFreeingName(const std::wstring& path, bool name_is_fresh = false) {
  HANDLE handle = ::CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ::GetLastError();
  DispositionInfoEx posix{kDispositionDelete | kDispositionPosixSemantics};
  DWORD error = ErrorOf([&] {
    return ::SetFileInformationByHandle(handle, kFileDispositionInfoEx, &posix, sizeof posix);
  });
  if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
      error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED) {
    // No POSIX deletion here. Renamed through this handle, which the deletion then
    // follows; where the rename fails (a name too long for the folder) the file is
    // deleted all the same, its name free once no one has it open.
    if (!name_is_fresh) RenameOpenFile(handle, AsideName(path));
    FILE_DISPOSITION_INFO plain{TRUE};
    error = ErrorOf([&] {
      return ::SetFileInformationByHandle(handle, FileDispositionInfo, &plain, sizeof plain);
    });
  }
  ::CloseHandle(handle);
  return error;
}

// 0 when the file at path could be deleted or replaced now as far as other programs
// go: it opens with delete access, shared with everyone, and is closed again. Else
// the error of that open (a sharing violation when another program holds it).
DWORD HeldError(const std::wstring& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ::GetLastError();
  ::CloseHandle(handle);
  return 0;
}

// The failure of a rename onto path (or of path aside) that the retries did not
// overcome. outcome.error was read right after the rename. Windows refuses to rename
// onto a file that another program has open, even one that shares deletion, with
// "access denied": unless the file is read-only, or may not be deleted at all, that
// is what stops it. A look at the file tells those apart; it only names the reason.
[[noreturn]] void ThrowReplaceError(const std::string& path, const std::wstring& system_path,
                                    const RetryOutcome& outcome) {
  if (outcome.error == ERROR_ACCESS_DENIED) {
    if (IsReadOnly(system_path)) {
      throw JobError("cannot replace '" + path + "': the file is read-only");
    }
    const DWORD probe = HeldError(system_path);
    if (probe == 0 || IsHeld(probe)) ThrowInUse("replace", path, outcome.tries);
  }
  ThrowSystemError("replace", path, outcome.error, outcome.tries);
}

}  // namespace

std::unique_ptr<WritableFile> CreateInPlaceOf(
    const std::string& path, const std::function<std::unique_ptr<WritableFile>()>& create) {
  const std::wstring system_path = SystemPath(path);
  if (AttributesOf(system_path) == INVALID_FILE_ATTRIBUTES) return create();
  // The old file is moved aside, not deleted, until the new one is there: a file
  // that another program keeps open with deletion shared can be renamed, and it is
  // put back where the new file cannot be made.
  const std::wstring aside = AsideName(system_path);
  const RetryOutcome moved = RetryFileCall([&] {
    return ErrorOf([&] { return ::MoveFileExW(system_path.c_str(), aside.c_str(), 0); });
  });
  if (moved.error != 0) ThrowReplaceError(path, system_path, moved);
  std::unique_ptr<WritableFile> file;
  try {
    file = create();
  } catch (...) {
    RetryFileCall([&] {
      return ErrorOf([&] { return ::MoveFileExW(aside.c_str(), system_path.c_str(), 0); });
    });
    throw;
  }
  // Gone at once, or as soon as the program that has it open lets go.
  RetryFileCall([&] { return DeleteFreeingName(aside, true); });
  return file;
}

namespace {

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
    const std::wstring system_path = SystemPath(path);
    HANDLE handle = INVALID_HANDLE_VALUE;
    // CREATE_NEW: never through a name that is there. A name whose deletion is pending
    // (access denied) is tried again.
    const RetryOutcome outcome = RetryFileCall([&] {
      handle = ::CreateFileW(system_path.c_str(), GENERIC_WRITE, kShareReadDelete, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      return handle != INVALID_HANDLE_VALUE ? 0 : ::GetLastError();
    });
    if (outcome.error == ERROR_FILE_EXISTS || outcome.error == ERROR_ALREADY_EXISTS) {
      ThrowOutputExists(path);
    }
    if (outcome.error != 0) ThrowSystemError("create", path, outcome.error, outcome.tries);
    return std::make_unique<WindowsWritableFile>(path, handle);
  }
  std::unique_ptr<WritableFile> CreateReplacing(const std::string& path) override {
    return CreateInPlaceOf(path, [&] { return CreateOutput(path); });
  }
  std::unique_ptr<UpdatableFile> OpenForUpdate(const std::string& path) override {
    const std::wstring system_path = SystemPath(path);
    HANDLE handle = INVALID_HANDLE_VALUE;
    const RetryOutcome outcome = RetryFileCall([&] {
      handle = ::CreateFileW(system_path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareReadDelete,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      return handle != INVALID_HANDLE_VALUE ? 0 : ::GetLastError();
    });
    if (outcome.error != 0) ThrowSystemError("open", path, outcome.error, outcome.tries);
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
    if (IsFolder(system_path)) ThrowFileError("delete", path, EISDIR);
    const RetryOutcome outcome = RetryFileCall([&] { return DeleteFreeingName(system_path); });
    if (outcome.error == 0 || IsMissing(outcome.error)) return;
    if (outcome.error == ERROR_ACCESS_DENIED && IsReadOnly(system_path)) {
      throw JobError(CannotText("delete", path, 1) + ": the file is read-only");
    }
    ThrowSystemError("delete", path, outcome.error, outcome.tries);
  }
  void Replace(const std::string& from, const std::string& to) override {
    const std::wstring source = SystemPath(from);
    const std::wstring target = SystemPath(to);
    // Never a folder, which some systems' renames would replace when asked to.
    if (IsFolder(target)) ThrowFileError("replace", to, EISDIR);
    Identity moving;
    if (const DWORD error = IdentityOf(source, moving); error != 0) {
      ThrowSystemError("open", from, error);
    }
    const RetryOutcome outcome = RetryFileCall([&] {
      return ErrorOf([&] {
        return ::MoveFileExW(source.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
      });
    });
    if (outcome.error != 0) ThrowReplaceError(to, target, outcome);
    // A move reported done is trusted only once the name shows the moved file.
    Identity placed;
    const RetryOutcome looked = RetryFileCall([&] { return IdentityOf(target, placed); });
    if (looked.error != 0) ThrowSystemError("replace", to, looked.error, looked.tries);
    if (!placed.SameAs(moving)) {
      throw JobError("cannot replace '" + to + "': after the rename it is still not the file '" +
                     from + "'");
    }
  }
  void CheckReplaceable(const std::string& path) override {
    const std::wstring system_path = SystemPath(path);
    const RetryOutcome outcome = RetryFileCall([&] { return HeldError(system_path); });
    if (IsMissing(outcome.error)) return;
    if (IsReadOnly(system_path)) {
      throw JobError("cannot replace '" + path + "': the file is read-only");
    }
    if (outcome.error != 0) ThrowSystemError("replace", path, outcome.error, outcome.tries);
  }
  void Concatenate(const std::string& output, const std::vector<std::string>& sources,
                   CopyMethod) override {
    ConcatenateByChunks(*this, output, sources);
  }
  std::string FullPath(const std::string& path) override {
    const std::wstring wide = WideFromUtf8(path);
    // Only a drive-relative path ("C:db.txt") is read against another current folder
    // than the process's: a full path, and one relative to the current folder
    // ("db.txt", "sub\\db.txt"), whose job files lie where its folder says, stay
    // as they were typed.
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (wide.size() < 2 || wide[1] != L':' || (wide.size() >= 3 && separator(wide[2]))) {
      return path;
    }
    std::wstring full(wide.size() + MAX_PATH, L'\0');
    for (;;) {
      const DWORD length =
          ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
      if (length == 0) return path;
      if (length < full.size()) {
        full.resize(length);
        return Utf8FromWide(full);
      }
      full.resize(length);
    }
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
