#include "platform/core/DateTime.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace ombrell {

namespace {

constexpr std::int64_t kMillisecondsPerDay = 86'400'000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, CalendarTime& t) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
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

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// The fields the conversions use, of an instant shifted by a zone offset, by arithmetic alone.
void FieldsOfShifted(std::int64_t localSeconds, std::tm& out) {
  const std::int64_t day = FloorDiv(localSeconds, 86'400);
  const std::int64_t second = localSeconds - day * 86'400;
  CalendarTime t;
  CivilFromDays(day, t);
  out = std::tm{};
  out.tm_year = t.year - 1900;
  out.tm_mon = t.month - 1;
  out.tm_mday = t.day;
  out.tm_hour = static_cast<int>(second / 3600);
  out.tm_min = static_cast<int>(second / 60 % 60);
  out.tm_sec = static_cast<int>(second % 60);
}

bool SameFields(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
         a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

constexpr std::int64_t kSpan = 86'400;

// Whether the zone's offset is one and the same over a UTC day (its first and last second agree,
// and adding it gives what the library gives), and which it is.
bool SteadyOffsetOfSpan(std::int64_t span, long& offset) {
  const std::int64_t first = span * kSpan;
  std::tm edges[2];
  for (int i = 0; i < 2; ++i) {
    const auto t = static_cast<std::time_t>(first + i * (kSpan - 1));
    if (localtime_r(&t, &edges[i]) == nullptr) return false;
  }
  if (edges[0].tm_gmtoff != edges[1].tm_gmtoff) return false;
  offset = edges[0].tm_gmtoff;
  for (int i = 0; i < 2; ++i) {
    std::tm shifted;
    FieldsOfShifted(first + i * (kSpan - 1) + offset, shifted);
    if (!SameFields(shifted, edges[i])) return false;  // a zone that counts leap seconds
  }
  return true;
}

// Local time without the C library's global lock on every call, which the look-up threads would
// otherwise queue on: each UTC day's offset is asked for once and then applied by arithmetic. A
// day in which the offset changes goes to the library for every second of it. (No zone changes
// its offset twice within a day.)
bool ToLocal(std::int64_t seconds, std::tm& out) {
  struct SpanOffset {
    std::int64_t span = INT64_MIN;
    bool steady = false;
    long offset = 0;
  };
  constexpr std::size_t kSpans = 256;
  thread_local SpanOffset spans[kSpans];
  thread_local long zoneOffset = -1;
  thread_local const char* zoneName = nullptr;
  // A zone switch by tzset() drops the cache: zones of one offset differ in their names.
  if (timezone != zoneOffset || tzname[1] != zoneName) {
    for (SpanOffset& cached : spans)
      cached = SpanOffset{};
    zoneOffset = timezone;
    zoneName = tzname[1];
  }
  const std::int64_t span = FloorDiv(seconds, kSpan);
  SpanOffset& cached = spans[static_cast<std::uint64_t>(span) % kSpans];
  if (cached.span != span) {
    cached.span = span;
    cached.steady = SteadyOffsetOfSpan(span, cached.offset);
  }
  if (!cached.steady) {
    const auto t = static_cast<std::time_t>(seconds);
    return localtime_r(&t, &out) != nullptr;
  }
  FieldsOfShifted(seconds + cached.offset, out);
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

bool InDosWindow(const std::tm& tm) {
  return CalendarYear(tm) >= 1980 && CalendarYear(tm) <= 2107;
}

}  // namespace

TDateTime EncodeDateTime(const CalendarTime& t) {
  const std::int64_t day =
      DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) - kEpochDay;
  const std::int64_t ms = ((t.hour * 60LL + t.minute) * 60LL + t.second) * 1000LL + t.millisecond;
  const double fraction = static_cast<double>(ms) / static_cast<double>(kMillisecondsPerDay);
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

CalendarTime DecodeDateTime(TDateTime value) {
  const double dayPart = std::trunc(value);
  auto day = static_cast<std::int64_t>(dayPart);
  std::int64_t ms = std::llround(std::fabs(value - dayPart) * static_cast<double>(kMillisecondsPerDay));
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
  out = (date << 16) | time;
  return true;
}

std::string DateText(TDateTime value) {
  const CalendarTime t = DecodeDateTime(value);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d", t.year, t.month, t.day);
  return buffer;
}

std::string DateTimeText(std::int64_t seconds, std::int32_t nanoseconds) {
  std::tm tm{};
  if (!ToLocal(seconds, tm)) return {};
  const CalendarTime t = CalendarOf(tm, 0);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d:%02d.%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second, static_cast<int>(nanoseconds / 10'000'000));
  return buffer;
}

TDateTime Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  TDateTime value = 0;
  LocalDateTimeFromUnix(now.tv_sec, static_cast<std::int32_t>(now.tv_nsec), value);
  return value;
}

}  // namespace ombrell
