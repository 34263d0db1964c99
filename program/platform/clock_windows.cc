// The clock of Windows.
#include <ctime>

#include "program/platform/locale_format.h"

namespace corvane {

std::tm CurrentLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

}  // namespace corvane
