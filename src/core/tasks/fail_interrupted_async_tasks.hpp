#pragma once
namespace qv::core::db {
class DbSession;
}

namespace qv::core {

// Start-up, before any request and without an owner context: every record still "pending" was
// left by an earlier process and can never finish, so it is marked "error" with
// INTERRUPTED_TASK_ERROR (one transaction). Returns the number of records changed.
long long fail_interrupted_async_tasks(db::DbSession& session);

}  // namespace qv::core
