// The text forms of timestamps, laid out by hand for the usual years: every digit, separator and
// fraction rule must match what a reader takes back, over the whole range of dates.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "core/db/timestamp.hpp"

namespace qv::core::db::timestamp_text_test {

using namespace std::chrono;

// The expected text from the calendar fields, written with printf.
std::string expected(Timestamp t, char separator, bool always_fraction, const char* zone) {
  // Rounding down, not towards zero, keeps the time of day positive before 1970: one microsecond
  // before the epoch gives 1969-12-31 and 23:59:59.999999.
  const auto day = floor<days>(t);
  const year_month_day ymd(day);
  const hh_mm_ss<microseconds> tod(t - day);
  char text[64];
  int n = std::snprintf(text, sizeof text, "%04d-%02u-%02u%c%02d:%02d:%02d", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), separator,
                        static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                        static_cast<int>(tod.seconds().count()));
  // The fraction is appended at the end of the first part, with six digits whenever it appears:
  // half a second gives ".500000". Without the flag, a whole second gets no fraction at all.
  if (always_fraction || tod.subseconds().count() != 0)
    n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%06lld",
                       static_cast<long long>(tod.subseconds().count()));
  return std::string(text, static_cast<size_t>(n)) + zone;
}

TEST(TimestampText, EveryFormMatchesItsCalendarFieldsAndReadsBack) {
  // Fixed cases cover the epoch, a whole second and the microsecond after it, both ends of the
  // four-digit years, and a leap day.
  std::vector<Timestamp> times = {
      Timestamp(microseconds(0)),
      Timestamp(microseconds(1'700'000'000'000'000)),
      Timestamp(microseconds(1'700'000'000'000'001)),
      Timestamp(sys_days(year(1) / 1 / 1)),
      Timestamp(sys_days(year(9999) / 12 / 31) + hours(23) + minutes(59) + seconds(59) + microseconds(999'999)),
      Timestamp(sys_days(year(2024) / 2 / 29) + hours(12) + microseconds(500'000)),
  };
  // The fixed seed gives the same times on every run, so a failure can be repeated.
  std::mt19937_64 rng(3);
  const auto first = sys_days(year(1) / 1 / 1).time_since_epoch().count();
  const auto last = sys_days(year(9999) / 12 / 31).time_since_epoch().count();
  for (int i = 0; i < 5000; ++i) {
    // The added 1 lets the last day be drawn too.
    const auto day = first + static_cast<long long>(rng() % static_cast<unsigned long long>(last - first + 1));
    const auto in_day = static_cast<long long>(rng() % 86'400'000'000ULL);
    // Every third time is cut to a whole second, for example 1,234,567 to 1,000,000 microseconds.
    // Random values would hardly ever reach the form without a fraction.
    times.push_back(Timestamp(sys_days(days(day))) + microseconds(i % 3 == 0 ? in_day / 1'000'000 * 1'000'000 : in_day));
  }
  for (const Timestamp t : times) {
    EXPECT_EQ(format_sql_timestamp(t), expected(t, ' ', true, ""));
    EXPECT_EQ(format_iso_timestamp(t), expected(t, 'T', false, "Z"));
    EXPECT_EQ(parse_timestamp(format_sql_timestamp(t)), t);
    EXPECT_EQ(parse_timestamp(format_iso_timestamp(t)), t);
    // The local time has the same count since the epoch, so its text differs from the zoned one
    // only by the missing "Z".
    const LocalTimestamp local(t.time_since_epoch());
    EXPECT_EQ(format_sql_local_timestamp(local), expected(t, ' ', true, ""));
    EXPECT_EQ(format_iso_local_timestamp(local), expected(t, 'T', false, ""));
  }
  // Years beyond four digits keep the formatting library's form.
  EXPECT_EQ(format_iso_timestamp(Timestamp(sys_days(year(12345) / 1 / 2))), "12345-01-02T00:00:00Z");
}

}  // namespace qv::core::db::timestamp_text_test
