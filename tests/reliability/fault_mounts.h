// Mounts that make the file system fail for real (a small tmpfs that fills up, a
// read-only view of a folder), made in a mount namespace of the test process's own, so
// that they vanish with it even when a test dies half-way.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::reliability {

// Moves this process (and the children it starts later) into a private mount
// namespace; true when that worked or had worked before. Needs root (CAP_SYS_ADMIN) and
// a single-threaded process.
bool EnterPrivateMountNamespace();

// A mount on a folder, detached when the object goes.
class ScopedMount {
 public:
  // A tmpfs of size bytes (rounded up to pages) on folder, or nothing when mounts
  // cannot be made here; see mounted().
  static ScopedMount Tmpfs(const std::string& folder, std::int64_t size);
  // folder bound onto itself read-only, or nothing; see mounted().
  static ScopedMount ReadOnlyView(const std::string& folder);

  ScopedMount() = default;
  ScopedMount(ScopedMount&& other) noexcept;
  ScopedMount& operator=(ScopedMount&& other) noexcept;
  ~ScopedMount();

  bool mounted() const { return !folder_.empty(); }

 private:
  void Release() noexcept;

  std::string folder_;
};

}  // namespace corvane::reliability
