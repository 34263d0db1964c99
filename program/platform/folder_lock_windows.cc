// The folder lock of Windows: an exclusive lock (LockFileEx) on the first byte of an
// empty, hidden file in the folder, which the file server enforces between computers
// and the system drops when the process ends however it ends, so a dead holder never
// blocks. The file holds no data and is never deleted (a deletion would race with the
// next job's open). Where the file cannot be made or locked (a folder this user may
// not write to, a share that locks nothing), a named mutex of the folder's volume
// serial number and file identity keeps the jobs of this computer apart instead.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "program/platform/file_system.h"
#include "program/platform/folder_lock.h"
#include "program/platform/windows_path.h"

namespace corvane {
namespace {

// A mutex is owned by a thread, which may take it again as often as it likes: the
// locks this process holds are kept here too, so that a second lock of one folder is
// busy within one process as it is between two.
std::mutex held_mutex;
std::set<std::wstring>& HeldNames() {
  static std::set<std::wstring> names;
  return names;
}

void AppendHex(std::wstring& text, std::uint64_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    text += L"0123456789abcdef"[(value >> shift) & 0xF];
  }
}

// FNV-1a of the folder's final path (normalised: the same for every name of the
// folder): the identity of a folder whose file system reports no file index (some
// network shares).
std::uint64_t PathHash(HANDLE folder) {
  std::wstring path(32768, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(
      folder, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
  if (length == 0 || length >= path.size()) return 0;
  path.resize(length);
  std::uint64_t hash = 14695981039346656037ull;
  for (wchar_t c : path) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The mutex name of the folder, or empty when the folder cannot be opened.
std::wstring MutexName(const std::string& folder) {
  std::wstring path = folder.empty() ? SystemPath(".") : SystemPath(folder);
  if (path.empty()) return std::wstring();
  // "C:\dir\" names the folder as "C:\dir"; a drive's root keeps its separator.
  while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') &&
         path[path.size() - 2] != L':') {
    path.pop_back();
  }
  const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::wstring();
  BY_HANDLE_FILE_INFORMATION info;
  std::wstring name;
  if (::GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    std::uint64_t identity = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    if (identity == 0) identity = PathHash(handle);
    if (identity != 0) {
      // Global: jobs of every session on this computer meet the same lock.
      name = L"Global\\Corvane.WorkFolder.";
      AppendHex(name, info.dwVolumeSerialNumber, 8);
      name += L'.';
      AppendHex(name, identity, 16);
    }
  }
  ::CloseHandle(handle);
  return name;
}

class WindowsFolderLock final : public FolderLock {
 public:
  WindowsFolderLock(HANDLE mutex, std::wstring name) : mutex_(mutex), name_(std::move(name)) {}
  ~WindowsFolderLock() override {
    ::ReleaseMutex(mutex_);
    ::CloseHandle(mutex_);
    const std::lock_guard guard(held_mutex);
    HeldNames().erase(name_);
  }

 private:
  HANDLE mutex_;
  std::wstring name_;
};

class FileRangeLock final : public FolderLock {
 public:
  explicit FileRangeLock(HANDLE file) : file_(file) {}
  ~FileRangeLock() override {
    OVERLAPPED at{};
    ::UnlockFileEx(file_, 0, 1, 0, &at);
    ::CloseHandle(file_);
  }

 private:
  HANDLE file_;
};

// The lock of this computer only, for a folder whose file cannot be locked.
FolderLockAttempt TryLockWithMutex(const std::string& folder) {
  const std::wstring name = MutexName(folder);
  if (name.empty()) return {};
  const std::lock_guard guard(held_mutex);
  if (HeldNames().count(name) != 0) return {FolderLockStatus::kBusy, nullptr};
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) {
    // The mutex is there, made by a job of another user whose rights keep this one
    // out: that job is in the folder (or waits for it); the mutex goes with it.
    if (::GetLastError() == ERROR_ACCESS_DENIED) return {FolderLockStatus::kBusy, nullptr};
    return {};
  }
  switch (::WaitForSingleObject(mutex, 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its owner ended without releasing it
      HeldNames().insert(name);
      return {FolderLockStatus::kAcquired, std::make_unique<WindowsFolderLock>(mutex, name)};
    case WAIT_TIMEOUT:
      ::CloseHandle(mutex);
      return {FolderLockStatus::kBusy, nullptr};
    default:
      ::CloseHandle(mutex);
      return {};
  }
}

std::string LockFilePath(const std::string& folder) {
  if (folder.empty() || IsPathSeparator(folder.back()) || folder.back() == ':') {
    return folder + kFolderLockFileName;
  }
  return folder + "\\" + kFolderLockFileName;
}

}  // namespace

FolderLockAttempt TryLockSystemFolder(const std::string& folder) {
  const std::wstring path = SystemPath(LockFilePath(folder));
  // Opened by every job at once, shared with them all; created hidden where missing.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    FolderLockAttempt attempt = TryLockWithMutex(folder);
    attempt.this_computer_only = attempt.status == FolderLockStatus::kAcquired;
    return attempt;
  }
  OVERLAPPED at{};
  if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return {FolderLockStatus::kAcquired, std::make_unique<FileRangeLock>(file)};
  }
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
    return {FolderLockStatus::kBusy, nullptr};
  }
  FolderLockAttempt attempt = TryLockWithMutex(folder);
  attempt.this_computer_only = attempt.status == FolderLockStatus::kAcquired;
  return attempt;
}

}  // namespace corvane
