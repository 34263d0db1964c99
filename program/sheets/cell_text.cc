/*
 * Turns the numbers of spreadsheet cells into field text. ClassifyFormatCode first reduces a
 * format code to a kind and a digit count; NumberCellText then parses the value and goes by that
 * kind to zero-padded, fixed, date or general text. Fixed and whole-number text is built from the
 * value's first 15 significant decimal digits, so rounding works on decimal digits and not on the
 * binary fraction. HasMoreThan15Digits separately tells a caller that a value goes beyond those
 * digits. No state is kept between calls.
 */
#include "program/sheets/cell_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace corvane {

namespace {

constexpr int kSignificantDigits = 15;

// The whole text must be a finite number apart from spaces around it: "12 kg", "1E999" and empty
// text give nullopt, and NumberCellText then hands the text back unchanged.
std::optional<double> ParseNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // std::from_chars takes a minus sign but no plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The isfinite test is needed because from_chars also reads "inf" and "nan" as values.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// The value's magnitude as its first 15 significant digits and the power of ten of the
// first: 1234.5 is "123450000000000" and 3.
struct Digits {
  std::string digits;
  int exponent = 0;
};

Digits FifteenDigits(double magnitude) {
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                    std::chars_format::scientific, kSignificantDigits - 1);
  // For 1234.5 the text is "1.23450000000000e+03": dropping the point leaves 15 digits, and atoi
  // reads "+03" as 3.
  const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  Digits d;
  const std::size_t e = text.find('e');
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] != '.') d.digits += text[i];
  }
  d.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  return d;
}

// The digits of |value| (rounded to 15 significant) with `decimals` decimals, rounded
// half away from zero.
std::string FixedText(double value, int decimals) {
  const Digits d = FifteenDigits(std::fabs(value));
  // Zero or negative for values below 1: 0.05 has exponent -2, so point is -1 and one "0" goes
  // before its digits in the fraction.
  const int point = d.exponent + 1;  // digits before the decimal point
  std::string whole;
  std::string fraction;
  if (point <= 0) {
    whole = "0";
    fraction = std::string(static_cast<std::size_t>(-point), '0') + d.digits;
  } else if (point >= static_cast<int>(d.digits.size())) {
    whole = d.digits + std::string(static_cast<std::size_t>(point) - d.digits.size(), '0');
  } else {
    whole = d.digits.substr(0, static_cast<std::size_t>(point));
    fraction = d.digits.substr(static_cast<std::size_t>(point));
  }
  const auto kept = static_cast<std::size_t>(decimals);
  // Only the first dropped digit decides. 2.675 with two decimals has the fraction "675000000000"
  // and rounds up on its '5' to 2.68, although the nearest double lies just below 2.675.
  const bool round_up = fraction.size() > kept && fraction[kept] >= '5';
  fraction.resize(kept, '0');
  // Whole part and decimals are rounded as one string, so that a carry can cross the point: 9.995
  // with two decimals is "999", whose nines become "000" and get a "1" in front, giving 10.00.
  std::string number = whole + fraction;
  if (round_up) {
    std::size_t i = number.size();
    while (i > 0 && number[i - 1] == '9') number[--i] = '0';
    if (i == 0) {
      number.insert(number.begin(), '1');
    } else {
      ++number[i - 1];
    }
  }
  // The split is counted from the end, because a carry may have made the whole part one digit
  // longer.
  std::string out = number.substr(0, number.size() - kept);
  const std::size_t first = out.find_first_not_of('0');
  out = first == std::string::npos ? "0" : out.substr(first);
  if (kept > 0) out += '.' + number.substr(number.size() - kept);
  // A value that rounds to nothing loses its sign: -0.004 with two decimals is "0.00".
  const bool zero = number.find_first_not_of('0') == std::string::npos;
  return (value < 0 && !zero) ? '-' + out : out;
}

// Whether the value is whole is judged on its 15 digits, not on the double. Whole values go
// through FixedText, so that 1E+20 is written out with its zeros; to_chars would give it an
// exponent.
std::string GeneralText(double value) {
  const Digits d = FifteenDigits(std::fabs(value));
  const int point = d.exponent + 1;
  const bool whole = point >= static_cast<int>(d.digits.size()) ||
                     (point > 0 && d.digits.find_first_not_of(
                                       '0', static_cast<std::size_t>(point)) == std::string::npos);
  if (whole) return FixedText(value, 0);
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::general, kSignificantDigits);
  std::string text(buffer.data(), result.ptr);
  for (char& c : text) {
    // to_chars writes "1e-05"; the spreadsheet form is "1E-05".
    if (c == 'e') c = 'E';
  }
  return text;
}

// The civil date of a count of days since 1970-01-01.
std::string DateText(long long days) {
  // Howard Hinnant's civil_from_days.
  days += 719468;
  // The shift above makes day 0 the 1st of March of year 0, so a leap day ends its year. An era is
  // 400 years, or 146097 days; the subtraction makes the division round down for negative days.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long year = yoe + era * 400;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, so 10 and 11 are January and February of the next civil year.
  // For 1970-01-01, doy is 306, mp is 10, day is 1 and month is 1, and the year goes from 1969 to
  // 1970.
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  if (month <= 2) ++year;
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", year, month, day);
  return text;
}

// Days from 1970-01-01 to 1899-12-30 and to 1904-01-01.
constexpr long long kEpoch1900 = -25569;
constexpr long long kEpoch1904 = -24107;
// The last day a spreadsheet shows, 9999-12-31, as a 1900 serial.
constexpr double kLastSerial = 2958465;

std::string SerialDateText(double serial, bool date1904) {
  // A serial outside the range is shown as a plain number. The bound is one day past the last, so
  // a time on that day (2958465.5) still counts.
  if (!(serial >= 0) || serial >= kLastSerial + 1) return GeneralText(serial);
  const auto day = static_cast<long long>(std::floor(serial));
  if (date1904) return DateText(kEpoch1904 + day);
  // The 1900 system counts a 29 February 1900 that never was: day 60.
  if (day == 60) return "1900-02-29";
  // A serial below 1 is a time without a day; 0.5 comes here.
  if (day == 0) return "1900-01-00";
  // Serials 1 to 59 lie before the extra day and need one more: 1 is 1900-01-01 and 59 is
  // 1900-02-28. From 61, which is 1900-03-01, the epoch fits as it is.
  return DateText(kEpoch1900 + day + (day < 60 ? 1 : 0));
}

// ASCII only and independent of the locale, so the bytes of UTF-8 characters pass unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether a bracketed part of a format code counts elapsed hours, minutes or seconds
// ([h], [mm], [ss]); colours, conditions and locales ([Magenta], [<100], [$-409]) do
// not, even those that start with one of those letters.
bool IsElapsedTime(std::string_view inside) {
  if (inside.empty()) return false;
  const char unit = Lower(inside[0]);
  if (unit != 'h' && unit != 'm' && unit != 's') return false;
  for (const char c : inside) {
    if (Lower(c) != unit) return false;
  }
  return true;
}

}  // namespace

// The views point to string literals and stay valid after the call.
std::string_view BuiltInFormatCode(int id) {
  switch (id) {
    case 0:
      return "General";
    case 1:
      return "0";
    case 2:
      return "0.00";
    case 3:
      return "#,##0";
    case 4:
      return "#,##0.00";
    // The currency and accounting formats (5-8, 37-44) as Excel writes them in an en-US
    // locale; other locales give them other symbols but the same digits.
    case 5:
      return R"("$"#,##0_);\("$"#,##0\))";
    case 6:
      return R"("$"#,##0_);[Red]\("$"#,##0\))";
    case 7:
      return R"("$"#,##0.00_);\("$"#,##0.00\))";
    case 8:
      return R"("$"#,##0.00_);[Red]\("$"#,##0.00\))";
    case 9:
      return "0%";
    case 10:
      return "0.00%";
    case 11:
      return "0.00E+00";
    case 12:
      return "# ?/?";
    case 13:
      return "# ?\?/??";
    case 14:
      return "mm-dd-yy";
    case 15:
      return "d-mmm-yy";
    case 16:
      return "d-mmm";
    case 17:
      return "mmm-yy";
    case 18:
      return "h:mm AM/PM";
    case 19:
      return "h:mm:ss AM/PM";
    case 20:
      return "h:mm";
    case 21:
      return "h:mm:ss";
    case 22:
      return "m/d/yy h:mm";
    case 37:
      return "#,##0 ;(#,##0)";
    case 38:
      return "#,##0 ;[Red](#,##0)";
    case 39:
      return "#,##0.00;(#,##0.00)";
    case 40:
      return "#,##0.00;[Red](#,##0.00)";
    case 41:
      return R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))";
    case 42:
      return R"(_("$"* #,##0_);_("$"* \(#,##0\);_("$"* "-"_);_(@_))";
    case 43:
      return R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))";
    case 44:
      return R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))";
    case 45:
      return "mm:ss";
    case 46:
      return "[h]:mm:ss";
    case 47:
      return "mmss.0";
    case 48:
      return "##0.0E+0";
    case 49:
      return "@";
    default:
      break;
  }
  // The East Asian date formats.
  if ((id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return "yyyy-mm-dd";
  return {};
}

NumberFormat ClassifyFormatCode(std::string_view code) {
  // The first section (positive numbers), without literal text, escapes, fills and
  // bracketed parts (colours, locales, conditions).
  std::string kept;
  // Bracketed parts are left out of kept, so this must be remembered apart: "[h]:mm" leaves ":mm",
  // which would otherwise look like a month and become a date.
  bool elapsed_time = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == ';') break;
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      // An unclosed quote or bracket ends the scan, and what was kept before it decides.
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      // The escaped, spaced or repeated character is a whole UTF-8 character ("_€").
      ++i;
      while (i + 1 < code.size() && IsContinuationByte(code[i + 1])) ++i;
    } else if (c == '[') {
      const std::size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      if (IsElapsedTime(code.substr(i + 1, close - i - 1))) elapsed_time = true;
      i = close;
    } else {
      kept += Lower(c);
    }
  }
  while (!kept.empty() && kept.back() == ' ') kept.pop_back();
  while (!kept.empty() && kept.front() == ' ') kept.erase(kept.begin());
  if (kept.empty() || kept == "general" || kept == "@") return {};
  // The number of zeros is the width: "0000000000000" pads to 13 digits, and "0" is a width of
  // one, which pads nothing.
  if (kept.find_first_not_of('0') == std::string::npos) {
    return {NumberFormat::Kind::kZeroPadded, static_cast<int>(kept.size())};
  }
  // Without a point this is npos, and before is then the whole code.
  const std::size_t point = kept.find('.');
  const std::string_view before = std::string_view(kept).substr(0, point);
  // Digits before the point, shown by '0' or '#' ("#.00" and "#,###" as well as "0.00").
  const bool integer_part = before.find_first_of("#0") != std::string_view::npos &&
                            before.find_first_not_of("#0,") == std::string_view::npos;
  if (integer_part && point == std::string::npos) return {NumberFormat::Kind::kFixed, 0};
  if (integer_part) {
    const std::string_view after = std::string_view(kept).substr(point + 1);
    // Decimals must be zeros only. "0.0#", "0.00%" and "0.00e+00" fail here and are shown as
    // General.
    if (!after.empty() && after.find_first_not_of('0') == std::string_view::npos) {
      return {NumberFormat::Kind::kFixed, static_cast<int>(after.size())};
    }
    return {};
  }
  if (elapsed_time) return {};
  const bool day_or_year = kept.find_first_of("dy") != std::string::npos;
  const bool time = kept.find_first_of("hs") != std::string::npos;
  const bool month = kept.find('m') != std::string::npos;
  // An "m" is a month only where no hour or second stands with it, so "h:mm" is no date. "m/d/yy
  // h:mm" has a day and is one, and its time is dropped.
  if (day_or_year || (month && !time)) {
    // Not scientific notation ("0.00e+00" holds an e but no date letter).
    if (kept.find_first_of("0#?") == std::string::npos) return {NumberFormat::Kind::kDate, 0};
  }
  return {};
}

std::string NumberCellText(std::string_view value, NumberFormat format, bool date1904) {
  const std::optional<double> number = ParseNumber(value);
  if (!number) return std::string(value);
  switch (format.kind) {
    case NumberFormat::Kind::kZeroPadded: {
      std::string text = FixedText(*number, 0);
      // The sign is set aside so that the zeros go behind it: -12 at five digits is "-00012". A
      // number longer than the width keeps all its digits.
      const bool negative = text.front() == '-';
      if (negative) text.erase(text.begin());
      if (text.size() < static_cast<std::size_t>(format.digits)) {
        text.insert(text.begin(), static_cast<std::size_t>(format.digits) - text.size(), '0');
      }
      return negative ? '-' + text : text;
    }
    case NumberFormat::Kind::kFixed:
      return FixedText(*number, format.digits);
    case NumberFormat::Kind::kDate:
      return SerialDateText(*number, date1904);
    case NumberFormat::Kind::kGeneral:
      break;
  }
  return GeneralText(*number);
}

bool HasMoreThan15Digits(std::string_view value) {
  const std::optional<double> number = ParseNumber(value);
  if (!number) return false;
  // 1e15 is the smallest whole number of 16 digits, and from there on every whole number counts,
  // even one that ends in zeros.
  if (std::fabs(*number) >= 1e15 && std::floor(*number) == *number) return true;
  // The value that its first 15 digits give: another one needs more of them. (A
  // writer's 0.98999999999999999 is the number 0.99 and needs no more.)
  std::array<char, 64> buffer{};
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), *number,
                                     std::chars_format::scientific, kSignificantDigits - 1);
  double rounded = 0;
  std::from_chars(buffer.data(), written.ptr, rounded);
  // Both sides are doubles, so they are equal exactly when 15 digits lead back to the same value.
  // 1234567890.123456 comes back as 1234567890.12346 and differs.
  return rounded != *number;
}

}  // namespace corvane
