// The program environment on POSIX systems.
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "program/platform/program_environment.h"

namespace corvane {

// Answers each question with a direct system call or none at all, and keeps no state between
// calls. Paths and arguments stay the bytes the system gave, so nothing here converts text.
const bool kPathsAreUtf8 = false;

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

int TerminalColumns(std::FILE* stream) {
  winsize size{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void SetBinaryOutput(std::FILE*) {}

void PreferHugePages(void* data, std::size_t size) noexcept {
#ifdef __linux__
  // Only whole huge pages inside the range can be asked for.
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t end = begin + size;
  // Rounds up to a 2 MiB boundary: 0x300000 becomes 0x400000.
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  // Tested before the subtraction below, which would wrap around if rounding up had carried first
  // past end, as it can for a small range.
  if (end > first + kHugePage) {
    ::madvise(reinterpret_cast<void*>(first), (end - first) & ~(kHugePage - 1), MADV_HUGEPAGE);
  }
#else
  static_cast<void>(data);
  static_cast<void>(size);
#endif
}

}  // namespace corvane
