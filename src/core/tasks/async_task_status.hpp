#pragma once
// The vocabulary of async task records: their states, the error that a restart leaves on
// interrupted records, and the JSON form that the task routes answer.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/json_fwd.hpp"
#include "records/record.hpp"

namespace qv::core {
namespace db {
struct AsyncTaskModel;
class DbSession;
}

enum class AsyncTaskStatus { PENDING, COMPLETED, ERROR };

// {"status_code": 503, "detail": "The server restarted before this background task completed. ..."}
Json INTERRUPTED_TASK_ERROR();

// Exactly id, type, status, message, error, data, created_at and updated_at.
Json async_task_json(const db::AsyncTaskModel& task);
// The task with this id as its status answers show it, if the current owner may read it: the
// request payload, which is hidden from the answer and can be large, is not read, and the error
// is carried as stored. (The result is read: answers to MCP clients rewrite its links.)
std::optional<db::AsyncTaskModel> shown_async_task(db::DbSession& session, const std::string& id);
// The JSON Schema of that form, for the API document.
Json async_task_schema();

}  // namespace qv::core

template <>
struct qv::records::EnumTexts<qv::core::AsyncTaskStatus> {
  static constexpr std::string_view name = "AsyncTaskStatus";
  static constexpr std::array<std::pair<qv::core::AsyncTaskStatus, std::string_view>, 3> values{{
      {qv::core::AsyncTaskStatus::PENDING, "pending"},
      {qv::core::AsyncTaskStatus::COMPLETED, "completed"},
      {qv::core::AsyncTaskStatus::ERROR, "error"},
  }};
};
