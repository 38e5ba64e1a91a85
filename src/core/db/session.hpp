#pragma once
#include <mutex>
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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/param.hpp"
#include "core/db/pool.hpp"

namespace qv::core::db {

// One column value as the database's text form; none for SQL NULL.
using Cell = std::optional<std::string>;
using Cells = std::vector<Cell>;

class DbSession {
 public:
  // A session over a pooled connection, returned to the pool when the session ends.
  explicit DbSession(std::shared_ptr<ConnectionPool> pool);
  // A session over a connection of its own (migrations), closed when the session ends.
  DbSession(Connection connection, Dialect dialect, std::string secret = {});
  DbSession(DbSession&& other) noexcept;
  DbSession& operator=(DbSession&&) = delete;
  ~DbSession();

  Dialect dialect() const { return dialect_; }

  // Runs a statement; the number of rows it changed.
  long long execute(std::string_view sql, const Params& params = {});
  // Runs a query whose rows have `columns` values each.
  std::vector<Cells> select(std::string_view sql, const Params& params, size_t columns);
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

  // The underlying SOCI session, for the rare statement this class cannot express.
  soci::session& raw();

 private:
  void finish() noexcept;
  // Takes the pool's SQLite write gate unless this session holds it already (a transaction).
  std::unique_lock<std::timed_mutex> enter_write_gate();

  std::shared_ptr<ConnectionPool> pool_;
  ConnectionPool::Lease lease_;
  Dialect dialect_ = Dialect::sqlite;
  std::string secret_;
  bool in_transaction_ = false;
  bool broken_ = false;
  std::unique_lock<std::timed_mutex> transaction_gate_;  // held from begin() to its end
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

// `?` placeholders (outside quotes) turned into SOCI's positional names :p1, :p2, ...
std::string to_named_placeholders(std::string_view sql);

}  // namespace qv::core::db
