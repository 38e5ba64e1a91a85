/*
 * Converts between microsecond time points and text, and reads the clock as UTC or local time.
 * Both parsers share parse_parts, which splits a text into a wall-clock value and a zone offset;
 * they differ in whether they apply that offset. The formatters meet in append_parts, where a
 * separator and a fraction flag tell the SQL form from the ISO form. A text that does not parse
 * yields nullopt.
 */
#include "core/db/timestamp.hpp"

#include <ctime>
#include <fmt/format.h>

namespace qv::core::db {
namespace {

using namespace std::chrono;

// wall is the time as written, not yet shifted; offset counts minutes east of UTC, so 12:00+05:30
// is held as 12:00 and 330.
struct Parsed {
  local_time<microseconds> wall;
  minutes offset{0};
};

// The range is checked before a character is read, so pos may lie past the end; out is written on
// success alone.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

std::optional<Parsed> parse_parts(std::string_view s) {
  int y, mo, d, h = 0, mi = 0, se = 0;
  if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d))
    return std::nullopt;
  size_t pos = 10;
  long long micros = 0;
  if (pos < s.size() && (s[pos] == 'T' || s[pos] == 't' || s[pos] == ' ')) {
    ++pos;
    if (!digits(s, pos, 2, h) || pos + 2 >= s.size() || s[pos + 2] != ':' || !digits(s, pos + 3, 2, mi))
      return std::nullopt;
    pos += 5;
    if (pos < s.size() && s[pos] == ':') {
      if (!digits(s, pos + 1, 2, se)) return std::nullopt;
      pos += 3;
    }
    if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
      ++pos;
      int n = 0;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        // Digits after the sixth are read but dropped, which truncates: .1234567 gives 123456.
        if (n < 6) micros = micros * 10 + (s[pos] - '0');
        ++n;
        ++pos;
      }
      if (n == 0) return std::nullopt;
      // Scales a short fraction up to microseconds: .5 leaves micros at 5 and n at 1, and five
      // rounds make 500000.
      for (int k = n; k < 6; ++k) micros *= 10;
    }
  }
  minutes offset{0};
  // What is left must be one zone reaching the end of the text; trailing characters reject the
  // whole value.
  if (pos < s.size()) {
    const char sign = s[pos];
    if ((sign == 'Z' || sign == 'z') && pos + 1 == s.size()) {
      pos = s.size();
    } else if (sign == '+' || sign == '-') {
      int oh = 0, om = 0;
      if (!digits(s, pos + 1, 2, oh)) return std::nullopt;
      size_t p = pos + 3;
      if (p < s.size() && s[p] == ':') ++p;
      if (p < s.size()) {
        if (!digits(s, p, 2, om)) return std::nullopt;
        p += 2;
      }
      if (p != s.size()) return std::nullopt;
      offset = hours(oh) + minutes(om);
      if (sign == '-') offset = -offset;
      pos = s.size();
    } else {
      return std::nullopt;
    }
  }
  const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // ok() knows month lengths and leap years, so 2023-02-29 fails here. Second 60 passes, and the
  // sum below carries it into the next minute.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
  Parsed out;
  out.wall = local_days(ymd) + hours(h) + minutes(mi) + seconds(se) + microseconds(micros);
  out.offset = offset;
  return out;
}

// `width` decimal digits of `value` (which has no more) at `out`.
char* put_digits(char* out, long long value, int width) {
  // Filling from the right pads with zeros: 7 at width 2 gives 07. A negative value would produce
  // characters below '0'.
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

// Every row of a list is shown with its timestamps, so the common years are laid out by hand
// rather than through the formatting library; other years keep its sign and widths.
template <class Clock>
void append_parts(std::string& out, time_point<Clock, microseconds> t, char separator, bool always_fraction) {
  // Rounding down keeps the time of day non-negative before 1970: -1 microsecond becomes
  // 1969-12-31 23:59:59.999999.
  const auto day_point = floor<days>(t);
  const year_month_day ymd(day_point);
  const hh_mm_ss<microseconds> tod(t - day_point);
  const int y = static_cast<int>(ymd.year());
  const auto micros = tod.subseconds().count();
  const bool fraction = always_fraction || micros != 0;
  if (y < 0 || y > 9999) {
    out += fmt::format("{:04}-{:02}-{:02}{}{:02}:{:02}:{:02}", y, static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()), separator, tod.hours().count(), tod.minutes().count(),
                       tod.seconds().count());
    if (fraction) out += fmt::format(".{:06}", micros);
    return;
  }
  // Exactly 26 characters, without a terminator; the append by range below needs none.
  char text[26];  // YYYY-MM-DD?HH:MM:SS.ffffff
  char* p = put_digits(text, y, 4);
  *p++ = '-';
  p = put_digits(p, static_cast<unsigned>(ymd.month()), 2);
  *p++ = '-';
  p = put_digits(p, static_cast<unsigned>(ymd.day()), 2);
  *p++ = separator;
  p = put_digits(p, tod.hours().count(), 2);
  *p++ = ':';
  p = put_digits(p, tod.minutes().count(), 2);
  *p++ = ':';
  p = put_digits(p, tod.seconds().count(), 2);
  if (fraction) {
    *p++ = '.';
    p = put_digits(p, micros, 6);
  }
  out.append(text, p);
}

template <class Clock>
std::string format_parts(time_point<Clock, microseconds> t, char separator, bool always_fraction) {
  std::string out;
  append_parts(out, t, separator, always_fraction);
  return out;
}

}  // namespace

Timestamp get_current_utc_datetime() { return floor<microseconds>(system_clock::now()); }

LocalTimestamp get_current_local_datetime() {
  const auto now = system_clock::now();
  const std::time_t seconds_now = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds_now, &local);
  // Seconds east of UTC at this instant, daylight saving included. Adding them to the same now
  // keeps the microseconds that time_t lacks.
  const auto offset = seconds(local.tm_gmtoff);
  return LocalTimestamp(floor<microseconds>(now.time_since_epoch()) + offset);
}

std::string format_sql_timestamp(Timestamp t) { return format_parts(t, ' ', true); }
std::string format_sql_local_timestamp(LocalTimestamp t) { return format_parts(t, ' ', true); }
std::string format_iso_timestamp(Timestamp t) {
  std::string out;
  append_iso_timestamp(out, t);
  return out;
}
void append_iso_timestamp(std::string& out, Timestamp t) {
  append_parts(out, t, 'T', false);
  out += 'Z';
}
std::string format_iso_local_timestamp(LocalTimestamp t) { return format_parts(t, 'T', false); }

std::optional<Timestamp> parse_timestamp(std::string_view text) {
  auto parts = parse_parts(text);
  if (!parts) return std::nullopt;
  // Local time is UTC plus offset, hence the subtraction: 12:00+05:30 becomes 06:30 UTC.
  return Timestamp(parts->wall.time_since_epoch() - duration_cast<microseconds>(parts->offset));
}

std::optional<LocalTimestamp> parse_local_timestamp(std::string_view text) {
  auto parts = parse_parts(text);
  if (!parts) return std::nullopt;
  return parts->wall;
}

}  // namespace qv::core::db
