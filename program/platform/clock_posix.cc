// The clock of POSIX systems.
#include <ctime>

#include "program/platform/locale_format.h"

namespace corvane {

std::tm CurrentLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace corvane
