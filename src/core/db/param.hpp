#pragma once
// Values bound to SQL statements. Every value reaches the database as a bound parameter, never
// as SQL text. A Param carries the value's kind, so that the session can encode it for the
// database at hand: UUIDs as 32 hex digits on SQLite and `uuid` on PostgreSQL, booleans as 0/1
// on SQLite, timestamps in UTC, JSON as its text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/timestamp.hpp"
#include "json/json_fwd.hpp"

namespace qv::core::db {

enum class Dialect { sqlite, postgresql };

struct Param {
  enum class Kind { null, integer, boolean, text, uuid, timestamp, local_timestamp, json };
  Kind kind = Kind::null;
  long long integer = 0;  // integer, boolean (0/1), timestamps (microseconds since the epoch)
  std::string text;       // text, uuid (hyphenated), json (its JSON text)

  Param() = default;
  Param(std::nullptr_t) {}
  Param(int v) : kind(Kind::integer), integer(v) {}
  Param(long v) : kind(Kind::integer), integer(v) {}
  Param(long long v) : kind(Kind::integer), integer(v) {}
  Param(bool v) : kind(Kind::boolean), integer(v ? 1 : 0) {}
  Param(std::string v) : kind(Kind::text), text(std::move(v)) {}
  Param(std::string_view v) : kind(Kind::text), text(v) {}
  Param(const char* v) : kind(Kind::text), text(v) {}
  Param(Timestamp t) : kind(Kind::timestamp), integer(t.time_since_epoch().count()) {}
  Param(LocalTimestamp t) : kind(Kind::local_timestamp), integer(t.time_since_epoch().count()) {}
  template <class T>
  Param(const std::optional<T>& v) : Param(v ? Param(*v) : Param()) {}

  bool is_null() const { return kind == Kind::null; }
};

using Params = std::vector<Param>;

// A UUID value; throws InvalidValueError when `text` is not a UUID.
Param uuid_param(std::string_view text);
// A UUID value, or null when `text` is none.
Param optional_uuid_param(const std::optional<std::string>& text);
// A JSON value; null JSON becomes SQL NULL.
Param json_param(const Json& value);

}  // namespace qv::core::db
