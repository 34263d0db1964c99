// The folder lock of Windows: a named mutex whose name is made of the folder's volume
// serial number and file identity (the folder opened with backup semantics), so that
// every name of one folder meets one lock and no file is made for it. The system
// releases a mutex whose owner ended: an abandoned mutex is taken as acquired.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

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

}  // namespace

FolderLockAttempt TryLockSystemFolder(const std::string& folder) {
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

}  // namespace corvane
