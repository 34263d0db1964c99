// Counts with the locale's thousands separator, and the general date form.
#include "program/platform/locale_format.h"

#include <clocale>
#include <cstring>

namespace corvane {
namespace {

// Cuts the digits into threes from the right: 1234567 has 7 digits, so lead is 1 and "1" is
// followed by ",234" and ",567".
std::string GroupDigits(std::uint64_t value, const std::string& separator) {
  std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 * separator.size());
  std::size_t lead = digits.size() % 3;
  // A digit count that divides by three starts with a full group; with lead left at 0, 123456
  // would come out as ",123,456".
  if (lead == 0) lead = 3;
  out.append(digits, 0, lead);
  for (std::size_t i = lead; i < digits.size(); i += 3) {
    out += separator;
    out.append(digits, i, 3);
  }
  return out;
}

std::string FormatSigned(std::int64_t value, const std::string& separator) {
  if (value < 0) {
    // Negated as unsigned, since the lowest int64 value has no positive counterpart and negating
    // it signed would overflow.
    std::string digits = GroupDigits(0 - static_cast<std::uint64_t>(value), separator);
    digits.insert(digits.begin(), '-');
    return digits;
  }
  return GroupDigits(static_cast<std::uint64_t>(value), separator);
}

bool IsCLocale(const char* name) {
  return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ||
         std::strncmp(name, "C.", 2) == 0;
}

class SystemLocaleImpl : public Locale {
 public:
  std::string ThousandsSeparator() const override {
    const std::lconv* conv = std::localeconv();
    // The "C" locale has an empty separator, so its counts get the comma.
    if (conv == nullptr || conv->thousands_sep == nullptr || conv->thousands_sep[0] == '\0') {
      return ",";
    }
    return conv->thousands_sep;
  }

  std::string TimeStamp() const override {
    const std::tm local = CurrentLocalTime();
    // A null locale argument only asks for the current name and changes nothing.
    if (IsCLocale(std::setlocale(LC_TIME, nullptr))) return FormatGeneralDateC(local);
    bool midnight = local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
    char text[128];
    std::size_t n = std::strftime(text, sizeof text, midnight ? "%x" : "%x %X", &local);
    // strftime returns 0 when the text does not fit, and the buffer's contents are then
    // unspecified.
    if (n == 0) return FormatGeneralDateC(local);
    return std::string(text, n);
  }
};

}  // namespace

std::unique_ptr<Locale> SystemLocale() { return std::make_unique<SystemLocaleImpl>(); }

std::string FormatCount(std::int64_t value, const std::string& separator) {
  return FormatSigned(value, separator);
}

// Zero gives an empty text here, where FormatCount gives "0".
std::string FormatRecordNumber(std::int64_t value, const std::string& separator) {
  if (value == 0) return std::string();
  return FormatSigned(value, separator);
}

// tm_mon counts from 0 and tm_year from 1900; a time of exactly midnight is left out, as in
// TimeStamp.
std::string FormatGeneralDateC(const std::tm& time) {
  std::string out = std::to_string(time.tm_mon + 1) + "/" + std::to_string(time.tm_mday) + "/" +
                    std::to_string(time.tm_year + 1900);
  if (time.tm_hour == 0 && time.tm_min == 0 && time.tm_sec == 0) return out;
  // Hour 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 1 PM.
  int hour12 = time.tm_hour % 12;
  if (hour12 == 0) hour12 = 12;
  char clock[32];
  std::snprintf(clock, sizeof clock, " %d:%02d:%02d %s", hour12, time.tm_min, time.tm_sec,
                time.tm_hour < 12 ? "AM" : "PM");
  return out + clock;
}

}  // namespace corvane
