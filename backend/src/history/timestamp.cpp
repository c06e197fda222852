/*
 * Formats a clock time as an RFC 3339 UTC string using integer arithmetic only. format_rfc3339
 * splits the tick count into whole seconds and a tick fraction. It then splits those seconds into
 * a day number and a second of the day, turns the day number into a date with civil_from_days, and
 * writes each field zero-padded through append_padded.
 */
#include "history/timestamp.h"

#include <charconv>

namespace morlinex::history {

namespace {

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

// Days since 1970-01-01 to a proleptic Gregorian date, for any sign (the era-based
// method: 400-year eras of 146097 days).
CivilDate civil_from_days(std::int64_t days) {
  // Example: days 0 becomes 719468, giving era 4, day_of_era 135080, year_of_era 369, day_of_year
  // 306 and shifted_month 10. That yields day 1, month 1 and year 369 + 1600 + 1 = 1970.
  days += 719468;  // from 0000-03-01
  // For negative days the subtraction makes the integer division round down, so day_of_era stays
  // within 0..146096 and the unsigned cast never sees a negative value.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<std::uint64_t>(days - era * 146097);
  const std::uint64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::uint64_t shifted_month = (5 * day_of_year + 2) / 153;  // March = 0
  const auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  // January and February are counted at the end of the March-based year, so they belong to the
  // next calendar year, hence the extra one.
  const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return CivilDate{year, month, day};
}

// Division and remainder rounding towards minus infinity (b > 0).
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // Example: floor_div(-1, 86400) is -1 and floor_mod(-1, 86400) is 86399, so one second before
  // the epoch reads as 23:59:59 of the previous day.
  const std::int64_t q = a / b;
  return (a % b < 0) ? q - 1 : q;
}

std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  const std::int64_t r = a % b;
  return r < 0 ? r + b : r;
}

// A non-negative number in at least `width` digits.
void append_padded(std::string& out, std::int64_t value, std::size_t width) {
  // 24 bytes hold any int64 in decimal, so to_chars cannot run out of room.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  const auto length = static_cast<std::size_t>(end - buffer);
  if (length < width) out.append(width - length, '0');
  out.append(buffer, length);
}

AppError format_failure() {
  return AppError{ErrorCode::Internal,
                  "failed to format timestamp: the year component cannot be formatted into the requested format"};
}

}  // namespace

AppResult<std::string> format_rfc3339(platform::SystemTime time) {
  // Remainders, not products: the extreme tick counts must not overflow on the way.
  const std::int64_t seconds = floor_div(time.ticks, platform::ticks_per_second);
  const std::int64_t fraction_ticks = floor_mod(time.ticks, platform::ticks_per_second);
  const std::int64_t days = floor_div(seconds, 86'400);
  const std::int64_t second_of_day = floor_mod(seconds, 86'400);
  const CivilDate date = civil_from_days(days);
  // Only four-digit years fit the format, so years outside 0..9999 return the INTERNAL error
  // instead of a wider or signed year.
  if (date.year < 0 || date.year > 9999) return std::unexpected(format_failure());

  std::string out;
  append_padded(out, date.year, 4);
  out += '-';
  append_padded(out, date.month, 2);
  out += '-';
  append_padded(out, date.day, 2);
  out += 'T';
  append_padded(out, second_of_day / 3600, 2);
  out += ':';
  append_padded(out, second_of_day / 60 % 60, 2);
  out += ':';
  append_padded(out, second_of_day % 60, 2);
  if (fraction_ticks != 0) {
    std::string digits;
    // Multiplying by 100 turns ticks into nanoseconds, then trailing zeros are dropped:
    // fraction_ticks 5000000 gives 500000000 and then ".5". The loop stops because a nonzero
    // fraction always has a nonzero digit.
    append_padded(digits, fraction_ticks * 100, 9);  // nanoseconds
    while (digits.back() == '0') digits.pop_back();
    out += '.';
    out += digits;
  }
  out += 'Z';
  return out;
}

AppResult<std::string> now_rfc3339(const platform::Clock& clock) { return format_rfc3339(clock.now()); }

}  // namespace morlinex::history
