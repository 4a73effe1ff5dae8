/*
 * Turns seconds since the epoch into HTTP's fixed date form and back, with its own calendar
 * arithmetic and name tables, so neither locale nor time zone plays a part. Both directions go
 * through a count of days since 1 Jan 1970, which also gives the weekday. Parsing is strict: it
 * checks the shape, then the ranges, then that the date exists and falls on the weekday named.
 */
#include "server/web/http_date.h"

#include <array>
#include <cstdio>

namespace vornapp_server {

namespace {

constexpr std::array<std::string_view, 7> DAYS = {"Thu", "Fri", "Sat", "Sun",
                                                  "Mon", "Tue", "Wed"};  // from 1 Jan 1970
constexpr std::array<std::string_view, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::int64_t DAY = 86400;

// Days since 1 Jan 1970 of a date of the proleptic Gregorian calendar, and back.
constexpr std::int64_t days_from_civil(std::int64_t year, int month, int day) {
  // The year is counted from March, which puts the leap day at its end; January and February
  // belong to the year before.
  year -= month <= 2 ? 1 : 0;
  // Rounds down for negative years too: -1 gives era -1, not 0.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  // Days since 1 March: for 6 November the month is 8, (153 * 8 + 2) / 5 is 245, and the result
  // 250.
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 400 years have 146097 days, and 719468 days lie between 1 March of year 0 and 1 Jan 1970. For
  // 6 Nov 1994: 4 * 146097 + 144155 - 719468 = 9075.
  return era * 146097 + day_of_era - 719468;
}

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

constexpr CivilDate civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  // Takes out the leap days before dividing by 365: 144155 - 98 + 3 - 0 gives year 394 of the era.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const auto month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

static_assert(days_from_civil(1994, 11, 6) == 9075);
static_assert(civil_from_days(9075).year == 1994 && civil_from_days(9075).day == 6);

// Rounds down for a positive divisor, so second -1 falls on day -1 at 23:59:59.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
  return value / divisor - (value % divisor < 0 ? 1 : 0);
}

// `count` digits at `at`, or none.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  // The caller must have checked that the text reaches `at + count`. Signs and spaces are refused.
  int value = 0;
  for (std::size_t index = at; index < at + count; ++index) {
    if (text[index] < '0' || text[index] > '9') return std::nullopt;
    value = value * 10 + (text[index] - '0');
  }
  return value;
}

}  // namespace

std::string format_http_date(std::int64_t seconds) {
  const std::int64_t days = floor_div(seconds, DAY);
  const std::int64_t in_day = seconds - days * DAY;
  const CivilDate date = civil_from_days(days);
  // The second `% 7` keeps the index in range before 1970: day -1 gives 6, Wednesday.
  const auto weekday = static_cast<std::size_t>(((days % 7) + 7) % 7);
  std::array<char, 40> text{};
  const int length = std::snprintf(
      text.data(), text.size(), "%s, %02d %s %04lld %02d:%02d:%02d GMT", DAYS[weekday].data(),
      date.day, MONTHS[static_cast<std::size_t>(date.month - 1)].data(),
      static_cast<long long>(date.year), static_cast<int>(in_day / 3600),
      static_cast<int>(in_day / 60 % 60), static_cast<int>(in_day % 60));
  return {text.data(), static_cast<std::size_t>(length > 0 ? length : 0)};
}

std::optional<std::int64_t> parse_http_date(std::string_view text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  constexpr std::string_view SHAPE = "www, dd mmm yyyy hh:mm:ss GMT";
  // The length is tested first, so that every fixed position read after it exists.
  if (text.size() != SHAPE.size() || text.substr(3, 2) != ", " || text[7] != ' ' ||
      text[11] != ' ' || text[16] != ' ' || text[19] != ':' || text[22] != ':' ||
      text.substr(25) != " GMT") {
    return std::nullopt;
  }
  std::optional<std::size_t> month;
  for (std::size_t index = 0; index < MONTHS.size(); ++index) {
    if (text.substr(8, 3) == MONTHS[index]) month = index + 1;
  }
  const std::optional<int> day = digits(text, 5, 2);
  const std::optional<int> year = digits(text, 12, 4);
  const std::optional<int> hour = digits(text, 17, 2);
  const std::optional<int> minute = digits(text, 20, 2);
  const std::optional<int> second = digits(text, 23, 2);
  // Second 60 is let through for a leap second and counts as the first second of the next minute.
  if (!month || !day || !year || !hour || !minute || !second || *day < 1 || *day > 31 ||
      *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  const std::int64_t days = days_from_civil(*year, static_cast<int>(*month), *day);
  // A day past the month's end runs into the next: 31 Feb 1994 comes back as 3 March, and 3 is not
  // 31.
  if (civil_from_days(days).day != *day) return std::nullopt;  // 31 Feb
  const auto weekday = static_cast<std::size_t>(((days % 7) + 7) % 7);
  if (text.substr(0, 3) != DAYS[weekday]) return std::nullopt;
  return days * DAY + *hour * 3600 + *minute * 60 + *second;
}

}  // namespace vornapp_server
