#include "platform/core/DateTime.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <cstdlib>

#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using test::Utc;

// The expected local times below are Tokyo's; ctest sets TZ, this covers a run by hand.
const bool kTokyo = [] {
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  return true;
}();

struct EncodeCase {
  CalendarTime time;
  double value;
};

TEST(DateTime, EncodesDaysSince1899WithNegativeRule) {
  const EncodeCase cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0},       {{1899, 12, 30, 12, 0, 0, 0}, 0.5},
      {{1900, 1, 1, 0, 0, 0, 0}, 2.0},         {{2000, 1, 1, 6, 0, 0, 0}, 36526.25},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25},  // the time of day is subtracted before 1899-12-30
      {{1899, 12, 29, 0, 0, 0, 0}, -1.0},      {{1601, 1, 1, 0, 0, 0, 0}, -109205.0},
      {{9999, 12, 31, 0, 0, 0, 0}, 2958465.0},
  };
  for (const EncodeCase& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.time), c.value)
        << c.time.year << "-" << c.time.month << "-" << c.time.day;
    const CalendarTime back = DecodeDateTime(c.value);
    EXPECT_EQ(back.year, c.time.year);
    EXPECT_EQ(back.month, c.time.month);
    EXPECT_EQ(back.day, c.time.day);
    EXPECT_EQ(back.hour, c.time.hour);
  }
}

TEST(DateTime, DecodeRoundTripsMilliseconds) {
  const CalendarTime times[] = {
      {2023, 2, 28, 23, 59, 59, 999}, {1899, 12, 1, 13, 14, 15, 16}, {1980, 1, 1, 0, 0, 0, 1}};
  for (const CalendarTime& t : times) {
    const CalendarTime back = DecodeDateTime(EncodeDateTime(t));
    EXPECT_EQ(
        std::tie(back.year, back.month, back.day, back.hour, back.minute, back.second, back.millisecond),
        std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond));
  }
}

TEST(DateTime, LocalTimeUsesTheRulesOfThatDate) {
  ASSERT_TRUE(kTokyo);
  TDateTime value = 0;
  ASSERT_TRUE(LocalDateTimeFromUnix(Utc(2020, 1, 1), 123'456'789, value));
  EXPECT_DOUBLE_EQ(value, EncodeDateTime({2020, 1, 1, 9, 0, 0, 123}));
  // Japan kept summer time in 1949 (UTC+10); winter of the same year was UTC+9.
  ASSERT_TRUE(LocalDateTimeFromUnix(Utc(1949, 7, 1), 0, value));
  EXPECT_DOUBLE_EQ(value, EncodeDateTime({1949, 7, 1, 10, 0, 0, 0}));
  ASSERT_TRUE(LocalDateTimeFromUnix(Utc(1949, 1, 1), 0, value));
  EXPECT_DOUBLE_EQ(value, EncodeDateTime({1949, 1, 1, 9, 0, 0, 0}));
}

TEST(DateTime, ASwitchToAZoneOfTheSameOffsetIsSeen) {
  // UTC and London share the standard offset but not the summer time of July.
  const std::int64_t july = Utc(2024, 7, 3, 12);
  setenv("TZ", "UTC", 1);
  tzset();
  TDateTime utc = 0;
  ASSERT_TRUE(LocalDateTimeFromUnix(july, 0, utc));
  setenv("TZ", "Europe/London", 1);
  tzset();
  TDateTime london = 0;
  ASSERT_TRUE(LocalDateTimeFromUnix(july, 0, london));
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  EXPECT_NEAR((london - utc) * 24, 1.0, 1e-6);
}

// What the C library says of an instant, in the form the conversion gives.
TDateTime libraryLocal(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  EXPECT_NE(localtime_r(&t, &tm), nullptr);
  return EncodeDateTime({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                         tm.tm_sec > 59 ? 59 : tm.tm_sec, 0});
}

TEST(DateTime, LocalTimeAgreesWithTheLibraryAcrossChangesOfOffset) {
  // Zones with summer time, with half-hour and quarter-hour offsets, with a half-hour summer
  // shift, and one that counts leap seconds.
  const char* zones[] = {"Europe/London",       "America/New_York", "Asia/Kathmandu", "America/St_Johns",
                         "Australia/Lord_Howe", "Asia/Tokyo",       "right/UTC"};
  std::mt19937_64 rng(3);
  for (const char* zone : zones) {
    setenv("TZ", zone, 1);
    tzset();
    std::vector<std::int64_t> instants;
    // Every 97 seconds through two weeks of each spring and autumn of 2023, and times at random
    // from 1902 to 2100.
    for (const std::int64_t from : {Utc(2023, 3, 20), Utc(2023, 9, 25), Utc(2023, 10, 25)})
      for (std::int64_t t = from; t < from + 14 * 86'400; t += 97)
        instants.push_back(t);
    for (int i = 0; i < 20000; ++i)
      instants.push_back(Utc(1902, 1, 1) + static_cast<std::int64_t>(rng() % (198ULL * 365 * 86'400)));
    int wrong = 0;
    for (const std::int64_t t : instants) {
      TDateTime value = 0;
      ASSERT_TRUE(LocalDateTimeFromUnix(t, 0, value)) << zone << " " << t;
      if (value != libraryLocal(t) && ++wrong <= 3) ADD_FAILURE() << zone << " at " << t;
    }
  }
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
}

TEST(DateTime, LocalTimeOutsideTheCalendarRangeFails) {
  TDateTime value = 7;
  EXPECT_FALSE(LocalDateTimeFromUnix(Utc(1500, 1, 1), 0, value));
  EXPECT_FALSE(LocalDateTimeFromUnix(Utc(10000, 1, 2), 0, value));
  EXPECT_TRUE(LocalDateTimeFromUnix(Utc(1700, 1, 1), 0, value));
}

TEST(DateTime, DosTimeHasTwoSecondStepAnd1980To2107Window) {
  TDateTime value = 0;
  ASSERT_TRUE(LocalDosDateTimeFromUnix(Utc(2021, 6, 15, 3, 4, 5), 999'000'000, value));
  EXPECT_DOUBLE_EQ(value, EncodeDateTime({2021, 6, 15, 12, 4, 4, 0}));  // odd second and fraction dropped
  // The window is in local time: 1980-01-01 00:00 in Tokyo is 1979-12-31 15:00 UTC.
  EXPECT_FALSE(LocalDosDateTimeFromUnix(Utc(1979, 12, 31, 14, 59, 59), 0, value));
  EXPECT_TRUE(LocalDosDateTimeFromUnix(Utc(1979, 12, 31, 15, 0, 0), 0, value));
  EXPECT_DOUBLE_EQ(value, EncodeDateTime({1980, 1, 1, 0, 0, 0, 0}));
  EXPECT_TRUE(LocalDosDateTimeFromUnix(Utc(2107, 12, 31, 14, 59, 58), 0, value));
  EXPECT_FALSE(LocalDosDateTimeFromUnix(Utc(2107, 12, 31, 15, 0, 0), 0, value));
}

TEST(DateTime, DosWordsPackDateAndTime) {
  std::uint32_t words = 0;
  ASSERT_TRUE(LocalDosDateTimeWordsFromUnix(Utc(2020, 1, 1, 0, 0, 3), words));  // 09:00:03 in Tokyo
  const std::uint32_t date = (40u << 9) | (1u << 5) | 1u;
  const std::uint32_t time = (9u << 11) | (0u << 5) | 1u;
  EXPECT_EQ(words, (date << 16) | time);
  EXPECT_FALSE(LocalDosDateTimeWordsFromUnix(Utc(1975, 1, 1), words));
}

TEST(DateTime, DateTextIsYearMonthDayWithSlashes) {
  EXPECT_EQ(DateText(EncodeDateTime({2024, 3, 5, 23, 59, 0, 0})), "2024/03/05");
  EXPECT_EQ(DateText(-1.25), "1899/12/29");
  EXPECT_EQ(DateText(0), "1899/12/30");
}

TEST(DateTime, FullTimeTextIsCutToTheHundredthOfASecond) {
  const int64_t t = test::Utc(2026, 12, 20, 7, 4, 15);  // 16:04:15 in Tokyo
  EXPECT_EQ(DateTimeText(t, 680'000'000), "2026/12/20 16:04:15.68");
  EXPECT_EQ(DateTimeText(t, 999'999'999), "2026/12/20 16:04:15.99") << "never the next second";
  EXPECT_EQ(DateTimeText(t, 9'999'999), "2026/12/20 16:04:15.00");
}

TEST(DateTime, NowIsTodayInLocalTime) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  const CalendarTime now = DecodeDateTime(Now());
  EXPECT_EQ(now.year, local.tm_year + 1900);
  EXPECT_EQ(now.month, local.tm_mon + 1);
}

}  // namespace
}  // namespace ombrell
