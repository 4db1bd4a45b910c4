/*
 * Turns Unix seconds into local calendar fields and those into a TDateTime, a day count from
 * 1899-12-30 whose fraction is the time of day, and back. The Unix conversions go through ToLocal,
 * which keeps one result per thread, then check the year; on failure they return false and leave
 * the caller's output untouched. EncodeDateTime and DecodeDateTime must agree on how days before
 * the epoch carry their fraction.
 */
#include "platform/DateTime.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace ombrell {

namespace {

constexpr std::int64_t kMillisecondsPerDay = 86'400'000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February are months 10 and 11 of the year
  // before and a leap day comes last.
  y -= m <= 2;
  // The shift by 399 makes the division round down for negative years: -1 falls in era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days before the month, with March as 0: April gives 155 / 5 = 31, May 308 / 5 = 61.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, CalendarTime& t) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing. The last day of an era, 146096, becomes 145999 and so
  // stays in year 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  t.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
  t.month = static_cast<int>(m);
  t.day = static_cast<int>(d);
}

const std::int64_t kEpochDay = DaysFromCivil(1899, 12, 30);

// The three times of an entry are often the same second: the last conversion is kept.
bool ToLocal(std::int64_t seconds, std::tm& out) {
  thread_local std::int64_t lastSeconds = 0;
  thread_local std::tm lastLocal{};
  // Keeps the zeroed entry from passing as a conversion of second 0.
  thread_local bool lastValid = false;
  thread_local long lastOffset = -1;
  thread_local const char* lastZoneName = nullptr;
  // A zone switch by tzset() drops the cache: zones of one offset differ in their names.
  const long offset = timezone;
  const char* zoneName = tzname[1];
  if (lastValid && seconds == lastSeconds && offset == lastOffset && zoneName == lastZoneName) {
    out = lastLocal;
    return true;
  }
  const auto t = static_cast<std::time_t>(seconds);
  if (localtime_r(&t, &out) == nullptr) return false;
  lastSeconds = seconds;
  lastLocal = out;
  lastValid = true;
  lastOffset = offset;
  lastZoneName = zoneName;
  return true;
}

int CalendarYear(const std::tm& tm) {
  return tm.tm_year + 1900;
}

CalendarTime CalendarOf(const std::tm& tm, int millisecond) {
  CalendarTime t;
  t.year = CalendarYear(tm);
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second stays inside its minute
  t.millisecond = millisecond;
  return t;
}

// The packed date has seven bits for the year: 1980 + 127 = 2107.
bool InDosWindow(const std::tm& tm) {
  return CalendarYear(tm) >= 1980 && CalendarYear(tm) <= 2107;
}

}  // namespace

TDateTime EncodeDateTime(const CalendarTime& t) {
  const std::int64_t day =
      DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) - kEpochDay;
  const std::int64_t ms = ((t.hour * 60LL + t.minute) * 60LL + t.second) * 1000LL + t.millisecond;
  const double fraction = static_cast<double>(ms) / static_cast<double>(kMillisecondsPerDay);
  // Before day 0 the fraction is subtracted, so that it still counts forward within its day:
  // 1899-12-29 06:00 is -1.25, not -0.75.
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

CalendarTime DecodeDateTime(TDateTime value) {
  const double dayPart = std::trunc(value);
  auto day = static_cast<std::int64_t>(dayPart);
  std::int64_t ms = std::llround(std::fabs(value - dayPart) * static_cast<double>(kMillisecondsPerDay));
  // Rounding can reach a full day: 2.999999999999 gives 86400000 ms, which becomes day 3 at 00:00
  // instead of hour 24.
  if (ms >= kMillisecondsPerDay) {
    ms -= kMillisecondsPerDay;
    day += value < 0 ? -1 : 1;
  }
  CalendarTime t;
  CivilFromDays(day + kEpochDay, t);
  t.hour = static_cast<int>(ms / 3'600'000);
  t.minute = static_cast<int>(ms / 60'000 % 60);
  t.second = static_cast<int>(ms / 1000 % 60);
  t.millisecond = static_cast<int>(ms % 1000);
  return t;
}

bool LocalDateTimeFromUnix(std::int64_t seconds, std::int32_t nanoseconds, TDateTime& out) {
  std::tm tm{};
  if (!ToLocal(seconds, tm) || CalendarYear(tm) < 1601 || CalendarYear(tm) > 9999) return false;
  out = EncodeDateTime(CalendarOf(tm, nanoseconds / 1'000'000));
  return true;
}

bool LocalDosDateTimeFromUnix(std::int64_t seconds, std::int32_t /*nanoseconds*/, TDateTime& out) {
  std::tm tm{};
  if (!ToLocal(seconds, tm) || !InDosWindow(tm)) return false;
  CalendarTime t = CalendarOf(tm, 0);
  // Rounds down to the two-second step that the packed form can hold: 59 becomes 58.
  t.second &= ~1;
  out = EncodeDateTime(t);
  return true;
}

bool LocalDosDateTimeWordsFromUnix(std::int64_t seconds, std::uint32_t& out) {
  std::tm tm{};
  if (!ToLocal(seconds, tm) || !InDosWindow(tm)) return false;
  const CalendarTime t = CalendarOf(tm, 0);
  const auto date = static_cast<std::uint32_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
  const auto time = static_cast<std::uint32_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
  // With the date in the high half, a plain unsigned comparison orders the values by time.
  out = (date << 16) | time;
  return true;
}

std::string DateText(TDateTime value) {
  const CalendarTime t = DecodeDateTime(value);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d", t.year, t.month, t.day);
  return buffer;
}

TDateTime Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Stays 0, the epoch day, if the conversion fails.
  TDateTime value = 0;
  LocalDateTimeFromUnix(now.tv_sec, static_cast<std::int32_t>(now.tv_nsec), value);
  return value;
}

}  // namespace ombrell
