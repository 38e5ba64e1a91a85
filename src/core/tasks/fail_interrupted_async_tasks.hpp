#pragma once
namespace qv::core::db {
class DbSession;
}

namespace qv::core {

// Start-up, before any request and without an owner context: every record still "pending" that
// no live server holds can never finish, so it is marked "error" with INTERRUPTED_TASK_ERROR
// (one transaction): those this server's earlier run left, those without a runner, and those
// whose lease ran out (task_lease.hpp). Returns the number of records changed.
long long fail_interrupted_async_tasks(db::DbSession& session);

}  // namespace qv::core
