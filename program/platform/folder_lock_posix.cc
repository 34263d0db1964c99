// The folder lock of POSIX systems: flock on a descriptor of the folder itself. The
// lock belongs to the descriptor, which no child inherits (close-on-exec), and goes
// when it is closed, by the job or by the system when the process ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "program/platform/folder_lock.h"

namespace corvane {
namespace {

class PosixFolderLock final : public FolderLock {
 public:
  explicit PosixFolderLock(int fd) : fd_(fd) {}
  ~PosixFolderLock() override { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

FolderLockAttempt TryLockSystemFolder(const std::string& folder) {
  const std::string path = folder.empty() ? std::string(".") : folder;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      return {FolderLockStatus::kAcquired, std::make_unique<PosixFolderLock>(fd)};
    }
    if (errno != EINTR) break;
  }
  const int error = errno;
  ::close(fd);
  // Anything else (ENOLCK, EBADF on a share that locks only files opened for
  // writing, EINVAL, EOPNOTSUPP): this file system gives no lock here.
  if (error == EWOULDBLOCK || error == EAGAIN) return {FolderLockStatus::kBusy, nullptr};
  return {};
}

}  // namespace corvane
