#pragma once
// TDateTime: days since 1899-12-30 00:00 as a double, the fraction being the time of day
// (subtracted from the day number for days before that date). Local time by the time-zone
// rules of the date converted.
#include <cstdint>
#include <ctime>
#include <string>

namespace ombrell {

using TDateTime = double;

struct CalendarTime {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Day number of a calendar date plus the fraction of its time of day.
TDateTime EncodeDateTime(const CalendarTime& t);
CalendarTime DecodeDateTime(TDateTime value);

// A UTC instant as local time, to the millisecond. False when the platform cannot convert it
// (outside 1601..9999).
bool LocalDateTimeFromUnix(std::int64_t seconds, std::int32_t nanoseconds, TDateTime& out);
// The same, on the 2-second DOS grid and inside its 1980-2107 window; false outside it.
bool LocalDosDateTimeFromUnix(std::int64_t seconds, std::int32_t nanoseconds, TDateTime& out);
// The local time as a packed DOS date (high word) and time (low word); false outside 1980-2107.
bool LocalDosDateTimeWordsFromUnix(std::int64_t seconds, std::uint32_t& out);

// The short date text of the program's Japanese setting: "yyyy/MM/dd", whatever the locale.
std::string DateText(TDateTime value);

// A UTC instant as local time to the hundredth of a second, cut (not rounded) so that the text
// never names a later second: "2026/12/20 16:04:15.68". Empty where the platform cannot convert
// it.
std::string DateTimeText(std::int64_t seconds, std::int32_t nanoseconds);

// The current local date and time.
TDateTime Now();

}  // namespace ombrell
