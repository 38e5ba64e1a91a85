/*
 * Declares how the task list's query parameters are read and checked, and turns the timestamp
 * texts into database bounds. describe attaches check_timestamp to the three timestamp fields, so
 * text that is no timestamp is refused while parsing. lower_bound and upper_bound parse the kept
 * text again when the query is built.
 */
#include "core/tasks/async_task_list_query.hpp"

#include <nlohmann/json.hpp>

namespace qv::core {

namespace {

// Timestamps must read as a date and time; the value is kept as text and converted on use.
void check_timestamp(std::optional<std::string>& value) {
  // An absent value passes, so each timestamp stays optional.
  if (value && !db::parse_timestamp(*value))
    throw records::CustomError("datetime_from_date_parsing", "Input should be a valid datetime");
}

std::optional<db::Timestamp> as_timestamp(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return db::parse_timestamp(*value);
}

}  // namespace

// When both are given, created_at_from wins and created_at is ignored, even if it is the later of
// the two.
std::optional<db::Timestamp> AsyncTaskListQuery::lower_bound() const {
  return created_at_from ? as_timestamp(created_at_from) : as_timestamp(created_at);
}

std::optional<db::Timestamp> AsyncTaskListQuery::upper_bound() const { return as_timestamp(created_at_to); }

void AsyncTaskListQuery::describe(records::Describe<AsyncTaskListQuery>& d) {
  using Q = AsyncTaskListQuery;
  d.name("AsyncTaskListQuery");
  d.field("type", &Q::type).default_null();
  d.field("status", &Q::status).default_null();
  d.field("created_at", &Q::created_at)
      .default_null()
      .description("Only include tasks created at or after this timestamp. Alias for created_at_from.")
      .check(check_timestamp);
  d.field("created_at_from", &Q::created_at_from)
      .default_null()
      .description("Only include tasks created at or after this timestamp")
      .check(check_timestamp);
  d.field("created_at_to", &Q::created_at_to)
      .default_null()
      .description("Only include tasks created at or before this timestamp")
      .check(check_timestamp);
  // Enum defaults are given as texts from the EnumTexts tables, and they match the member
  // initialisers in the struct.
  d.field("order_by", &Q::order_by).default_value("created_at");
  d.field("order", &Q::order).default_value("desc");
  // Both ends are included: limit takes 1 to 200, and offset has no upper end.
  d.field("limit", &Q::limit).default_value(50).ge(1).le(200);
  d.field("offset", &Q::offset).default_value(0).ge(0);
}

}  // namespace qv::core
