// Counts and time stamps as the user's locale shows them, behind an interface so
// that tests can fix the clock and the locale.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace corvane {

class Locale {
 public:
  virtual ~Locale() = default;
  // The locale's thousands separator; "," where the locale has none.
  virtual std::string ThousandsSeparator() const = 0;
  // The current local date and time in the locale's general date form.
  virtual std::string TimeStamp() const = 0;
};

// The current local date and time (the clock; one file for each system).
std::tm CurrentLocalTime();

// The user's locale (from the environment) and the real clock.
std::unique_ptr<Locale> SystemLocale();

// A locale with a given separator and a fixed time stamp, for tests and harnesses.
class FixedLocale : public Locale {
 public:
  explicit FixedLocale(std::string time_stamp = "3/9/2024 4:05:06 PM", std::string separator = ",")
      : time_stamp_(std::move(time_stamp)), separator_(std::move(separator)) {}
  std::string ThousandsSeparator() const override { return separator_; }
  std::string TimeStamp() const override { return time_stamp_; }

 private:
  std::string time_stamp_;
  std::string separator_;
};

// Pattern "###,###,##0": grouped digits, at least one ("0" for zero).
std::string FormatCount(std::int64_t value, const std::string& separator);
// Pattern "###,###,###": as FormatCount, but zero gives the empty text.
std::string FormatRecordNumber(std::int64_t value, const std::string& separator);
// The general date form of the C locale: 3/9/2024 4:05:06 PM; the date alone at
// exactly midnight.
std::string FormatGeneralDateC(const std::tm& time);

}  // namespace corvane
