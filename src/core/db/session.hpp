#pragma once
// DbSession: one database session, taken from the engine's pool for one request or one job and
// given back when it ends. It runs SQL with bound values and hands back rows as text cells.
//
//   auto session = qv::core::db::open_session();
//   session.execute("UPDATE \"user\" SET auth_version = auth_version + 1 WHERE id = ?",
//                   {qv::core::db::uuid_param(user_id)});
//
// `?` marks a bound value (never write a literal question mark in SQL text). Statements run in
// autocommit mode, so each change commits on its own; a Transaction groups several. Reads and
// writes of the data model's tables should go through db::Table / db::Query (table.hpp), which add
// the owner filter; statements written here are not filtered.
//
// On an SQLite file a session reads on a read-only connection of its own and writes through the
// pool's one writer (sqlite_writer.hpp): a read never waits for a write, and each change is
// committed before execute() returns, so the session's next read sees it. Inside a transaction
// every statement, reads included, runs on the writer's connection, which the session then holds.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/param.hpp"
#include "core/db/pool.hpp"

namespace qv::core::db {

class DbSession {
 public:
  // A session over a pooled connection, returned to the pool when the session ends.
  explicit DbSession(std::shared_ptr<ConnectionPool> pool);
  // A session over a connection of its own (migrations), closed when the session ends.
  DbSession(Connection connection, Dialect dialect);
  DbSession(DbSession&& other) noexcept;
  DbSession& operator=(DbSession&&) = delete;
  ~DbSession();

  Dialect dialect() const { return dialect_; }

  // Runs a statement; the number of rows it changed.
  long long execute(std::string_view sql, const Params& params = {});
  // Runs a query whose rows have `columns` values each.
  std::vector<Cells> select(std::string_view sql, const Params& params, size_t columns);
  // Runs a query and hands each row to `visit` as it is read, its values valid during the call
  // only (see StatementCache::each_row): no copy of the values is made on an SQLite file.
  void each_row(std::string_view sql, const Params& params, size_t columns, const RowVisitor& visit);
  // The first row, if any.
  std::optional<Cells> select_one(std::string_view sql, const Params& params, size_t columns);
  // The first column of the first row, if any.
  Cell select_value(std::string_view sql, const Params& params = {});

  // Explicit transactions (SQLite takes the write lock at once, so concurrent writers wait for
  // the busy time-out instead of failing on a lock upgrade).
  void begin();
  void commit();
  void rollback();
  bool in_transaction() const { return in_transaction_; }


 private:
  void finish() noexcept;
  StatementResult run(std::string_view sql, const Params& params, size_t columns);
  // The connection of the open transaction, or of a session that has only one.
  Connection& own_connection();
  void end_transaction() noexcept;

  std::shared_ptr<ConnectionPool> pool_;
  ConnectionPool::Lease lease_;  // the session's connection; on an SQLite file, a read-only one
  SqliteWriter* writer_ = nullptr;  // the pool's writer, on an SQLite file
  std::optional<SqliteWriter::Exclusive> transaction_writer_;  // held from begin() to its end
  Dialect dialect_ = Dialect::sqlite;
  bool in_transaction_ = false;
  bool broken_ = false;
};

// Commits on commit(); rolls back when it ends without one (an exception, an early return).
class Transaction {
 public:
  explicit Transaction(DbSession& session);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  DbSession& session_;
  bool done_ = false;
};


}  // namespace qv::core::db
