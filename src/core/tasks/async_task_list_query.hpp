#pragma once
// The filters, order and bounds of the task list, read from the query string.
#include <optional>
#include <string>

#include "core/db/timestamp.hpp"
#include "core/tasks/async_task_status.hpp"
#include "json/json_fwd.hpp"

namespace qv::core {

enum class AsyncTaskOrderBy { created_at, updated_at };
enum class SortOrder { asc, desc };

struct AsyncTaskListQuery {
  std::optional<std::string> type;
  std::optional<AsyncTaskStatus> status;
  std::optional<std::string> created_at;       // same meaning as created_at_from
  std::optional<std::string> created_at_from;  // inclusive lower bound
  std::optional<std::string> created_at_to;    // inclusive upper bound
  AsyncTaskOrderBy order_by = AsyncTaskOrderBy::created_at;
  SortOrder order = SortOrder::desc;
  long long limit = 50;
  long long offset = 0;

  // The lower bound: created_at_from, else created_at.
  std::optional<db::Timestamp> lower_bound() const;
  std::optional<db::Timestamp> upper_bound() const;

  static void describe(records::Describe<AsyncTaskListQuery>& d);
};

}  // namespace qv::core

template <>
struct qv::records::EnumTexts<qv::core::AsyncTaskOrderBy> {
  static constexpr std::string_view name = "AsyncTaskOrderBy";
  static constexpr std::array<std::pair<qv::core::AsyncTaskOrderBy, std::string_view>, 2> values{{
      {qv::core::AsyncTaskOrderBy::created_at, "created_at"},
      {qv::core::AsyncTaskOrderBy::updated_at, "updated_at"},
  }};
};
template <>
struct qv::records::EnumTexts<qv::core::SortOrder> {
  static constexpr std::string_view name = "SortOrder";
  static constexpr std::array<std::pair<qv::core::SortOrder, std::string_view>, 2> values{{
      {qv::core::SortOrder::asc, "asc"},
      {qv::core::SortOrder::desc, "desc"},
  }};
};
