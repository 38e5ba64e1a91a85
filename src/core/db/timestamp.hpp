#pragma once
// Timestamps of the data model. `Timestamp` is a UTC instant with microsecond precision;
// `LocalTimestamp` is a wall-clock time without zone (the two legacy columns that keep the
// server's local time).
//
// Stored forms: SQLite keeps "YYYY-MM-DD HH:MM:SS.ffffff" (UTC, no zone, always six fraction
// digits, so text order is time order and SQL comparisons work); PostgreSQL keeps timestamptz.
// Every reader accepts ISO 8601 with 'T' or ' ', any fraction, and an optional zone (Z, +HH,
// +HH:MM, +HHMM); a value without zone is UTC.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qv::core::db {

using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;
using LocalTimestamp = std::chrono::local_time<std::chrono::microseconds>;

// The current time as a UTC value (every timestamp default uses it).
Timestamp get_current_utc_datetime();
// The server's local wall-clock time.
LocalTimestamp get_current_local_datetime();

// "YYYY-MM-DD HH:MM:SS.ffffff" (the SQLite storage form).
std::string format_sql_timestamp(Timestamp t);
std::string format_sql_local_timestamp(LocalTimestamp t);
// "YYYY-MM-DDTHH:MM:SS[.ffffff]Z": the JSON form (fraction left out when zero).
std::string format_iso_timestamp(Timestamp t);
// The same appended to `out` (rows written one after another into one answer).
void append_iso_timestamp(std::string& out, Timestamp t);
std::string format_iso_local_timestamp(LocalTimestamp t);

// Parses the forms above; none for anything else. A zone shifts the value to UTC.
std::optional<Timestamp> parse_timestamp(std::string_view text);
// The wall-clock part only; a zone, when present, is dropped.
std::optional<LocalTimestamp> parse_local_timestamp(std::string_view text);

}  // namespace qv::core::db
