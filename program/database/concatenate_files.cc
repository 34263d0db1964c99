// Joins whole files into one: copy_file_range on Linux, which keeps the bytes in the
// kernel, and a sequential copy through one 4 MiB buffer everywhere else.
#include "program/database/concatenate_files.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "program/job/files.h"
#include "program/job/job_error.h"

#ifdef __linux__
#include <unistd.h>
#endif

namespace corvane {
namespace {

// The output's own buffer only ever holds what the buffered copy hands it at once.
constexpr std::size_t kOutputBufferSize = std::size_t{64} << 10;

#ifdef __linux__
[[noreturn]] void ThrowCopyError(const InputFile& source, const OutputFile& output, int error) {
  ThrowFileError("copy '" + source.path() + "' into", output.path(), error);
}

// Copies up to remaining bytes from the source's position to the output's position
// inside the kernel. Returns the number copied; stops early, leaving the rest to the
// buffered copy, where the system cannot copy these files this way.
// REQUIRES: the output's buffer is flushed.
std::int64_t KernelCopy(const InputFile& source, OutputFile& output, std::int64_t remaining,
                        bool& kernel_copy_works) {
  std::int64_t copied = 0;
  while (copied < remaining) {
    const std::int64_t left = remaining - copied;
    const auto chunk = static_cast<std::size_t>(
        left < static_cast<std::int64_t>(kCopyChunkSize) ? left : kCopyChunkSize);
    const ssize_t done = ::copy_file_range(source.fd(), nullptr, output.fd(), nullptr, chunk, 0);
    if (done > 0) {
      copied += done;
      output.StartWriteBack();
      continue;
    }
    if (done == 0) break;  // the source ended early: the buffered copy reports it
    const int error = errno;
    if (error == EINTR) continue;
    if (error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP ||
        error == EPERM || error == EBADF || error == ETXTBSY) {
      kernel_copy_works = false;
      break;
    }
    ThrowCopyError(source, output, error);
  }
  return copied;
}
#endif

// Copies remaining bytes from the source's position to the output, chunk by chunk.
void BufferedCopy(InputFile& source, OutputFile& output, std::int64_t remaining,
                  std::unique_ptr<char[]>& buffer) {
  if (remaining > 0 && buffer == nullptr) buffer = std::make_unique<char[]>(kCopyChunkSize);
  while (remaining > 0) {
    const auto chunk = static_cast<std::size_t>(
        remaining < static_cast<std::int64_t>(kCopyChunkSize) ? remaining : kCopyChunkSize);
    std::size_t filled = 0;
    while (filled < chunk) {
      const std::size_t got = source.Read(buffer.get() + filled, chunk - filled);
      if (got == 0) {
        throw JobError("cannot read '" + source.path() + "': the file ended before its " +
                       std::to_string(source.length()) + " bytes");
      }
      filled += got;
    }
    output.Write(buffer.get(), chunk);
    remaining -= static_cast<std::int64_t>(chunk);
  }
}

}  // namespace

void ConcatenateFiles(const std::string& output_path, const std::vector<std::string>& sources,
                      CopyMethod method) {
  OutputFile output = OutputFile::Create(output_path, kOutputBufferSize);
  // The output is synced at the end; written behind, the disk works during the copy.
  output.set_write_behind(true);
  std::unique_ptr<char[]> buffer;  // allocated on the first buffered copy only
#ifdef __linux__
  bool kernel_copy_works = method == CopyMethod::kAuto;
#else
  static_cast<void>(method);  // no in-kernel copy here
#endif
  for (const std::string& path : sources) {
    InputFile source = InputFile::Open(path);
    std::int64_t remaining = source.length();
#ifdef __linux__
    if (kernel_copy_works && remaining > 0) {
      // Bytes still in the output's buffer must reach the file first.
      output.Flush();
      remaining -= KernelCopy(source, output, remaining, kernel_copy_works);
    }
#endif
    BufferedCopy(source, output, remaining, buffer);
    source.Close();
  }
  output.Sync();
  output.Close();
}

}  // namespace corvane
