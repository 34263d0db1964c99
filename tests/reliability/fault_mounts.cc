// Linux mount calls behind the fault mounts: unshare(CLONE_NEWNS), tmpfs, read-only
// bind mounts, lazy unmount.
#include "tests/reliability/fault_mounts.h"

#include <sched.h>
#include <sys/mount.h>

#include <utility>

namespace corvane::reliability {

bool EnterPrivateMountNamespace() {
  static const bool entered = [] {
    if (unshare(CLONE_NEWNS) != 0) return false;
    // Without this, mounts below would still spread to the namespace we came from.
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  return entered;
}

ScopedMount ScopedMount::Tmpfs(const std::string& folder, std::int64_t size) {
  ScopedMount result;
  if (!EnterPrivateMountNamespace()) return result;
  const std::string options = "size=" + std::to_string(size) + ",mode=0777";
  if (mount("corvane-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    result.folder_ = folder;
  }
  return result;
}

ScopedMount ScopedMount::ReadOnlyView(const std::string& folder) {
  ScopedMount result;
  if (!EnterPrivateMountNamespace()) return result;
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return result;
  result.folder_ = folder;
  // A bind mount takes its read-only flag only from a remount.
  if (mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    result.Release();
  }
  return result;
}

ScopedMount::ScopedMount(ScopedMount&& other) noexcept
    : folder_(std::exchange(other.folder_, std::string())) {}

ScopedMount& ScopedMount::operator=(ScopedMount&& other) noexcept {
  if (this != &other) {
    Release();
    folder_ = std::exchange(other.folder_, std::string());
  }
  return *this;
}

ScopedMount::~ScopedMount() { Release(); }

void ScopedMount::Release() noexcept {
  if (!folder_.empty()) umount2(folder_.c_str(), MNT_DETACH);
  folder_.clear();
}

}  // namespace corvane::reliability
