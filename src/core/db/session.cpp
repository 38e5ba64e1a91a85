/*
 * Runs SQL for one session and chooses, per statement, the connection it goes to. With a pool
 * writer, statements that are not reads go through its queue and reads stay on the leased
 * connection. From begin() until the transaction ends, everything runs on the single connection
 * own_connection() returns. The select variants and execute() all pass through run(), while
 * each_row() repeats the same routing so it can stream rows. Transaction wraps begin(), commit()
 * and rollback() so that leaving a scope early undoes the work.
 */
#include "core/db/session.hpp"

#include <nlohmann/json.hpp>

#include "core/db/errors.hpp"
#include "core/ids/uuid_text.hpp"
#include "json/writers.hpp"

namespace qv::core::db {

Param uuid_param(std::string_view text) {
  auto canonical = parse_uuid(text);
  if (!canonical) throw InvalidValueError("Not a UUID: " + std::string(text));
  Param p;
  p.kind = Param::Kind::uuid;
  p.text = std::move(*canonical);
  return p;
}

Param optional_uuid_param(const std::optional<std::string>& text) { return text ? uuid_param(*text) : Param(); }

Param json_param(const Json& value) {
  if (value.is_null()) return Param();
  Param p;
  p.kind = Param::Kind::json;
  p.text = json::dumps_spaced(value);
  return p;
}

// The later initialisers read pool_ rather than the parameter, which is empty once moved from;
// this relies on pool_ being declared before lease_ and writer_.
DbSession::DbSession(std::shared_ptr<ConnectionPool> pool)
    : pool_(std::move(pool)),
      lease_(pool_->acquire()),
      writer_(pool_->sqlite_writer()),
      dialect_(pool_->address().dialect) {}

DbSession::DbSession(Connection connection, Dialect dialect) : dialect_(dialect) {
  lease_.connection = std::move(connection);
}

DbSession::DbSession(DbSession&& other) noexcept
    : pool_(std::move(other.pool_)),
      lease_(std::move(other.lease_)),
      writer_(other.writer_),
      transaction_writer_(std::move(other.transaction_writer_)),
      dialect_(other.dialect_),
      in_transaction_(other.in_transaction_),
      broken_(other.broken_) {
  // Moving an optional leaves the source engaged, so it is emptied here; clearing the flag as well
  // keeps the source's destructor from rolling back the transaction that now belongs to this
  // session.
  other.transaction_writer_.reset();
  other.in_transaction_ = false;
}

DbSession::~DbSession() { finish(); }

void DbSession::finish() noexcept {
  if (in_transaction_) {
    try {
      own_connection().statements().run("ROLLBACK", {}, 0);
    } catch (...) {
      broken_ = true;
    }
    end_transaction();
  }
  if (!lease_.connection) return;
  if (pool_) pool_->release(std::move(lease_), !broken_);
  else lease_.connection.reset();
  pool_.reset();
}

Connection& DbSession::own_connection() {
  if (transaction_writer_) return transaction_writer_->connection();
  return lease_.connection;
}

void DbSession::end_transaction() noexcept {
  in_transaction_ = false;
  transaction_writer_.reset();
}

StatementResult DbSession::run(std::string_view sql, const Params& params, size_t columns) {
  // Must come first: going through the writer would wait for the connection this session already
  // holds.
  if (in_transaction_) return own_connection().statements().run(sql, params, columns);
  if (writer_ && statement_kind(sql) != StatementKind::read) return writer_->write(sql, params, columns);
  return lease_.connection.statements().run(sql, params, columns);
}

long long DbSession::execute(std::string_view sql, const Params& params) { return run(sql, params, 0).changed; }

std::vector<Cells> DbSession::select(std::string_view sql, const Params& params, size_t columns) {
  return run(sql, params, columns).rows;
}

void DbSession::each_row(std::string_view sql, const Params& params, size_t columns, const RowVisitor& visit) {
  if (in_transaction_) return own_connection().statements().each_row(sql, params, columns, visit);
  // The rows are collected and the change is committed before the first visit, so a visitor that
  // throws does not undo it.
  if (writer_ && statement_kind(sql) != StatementKind::read) return visit_rows(run(sql, params, columns).rows, columns, visit);
  lease_.connection.statements().each_row(sql, params, columns, visit);
}

std::optional<Cells> DbSession::select_one(std::string_view sql, const Params& params, size_t columns) {
  // Reads the whole result and keeps its first row, so a query that can match many rows should
  // limit itself.
  auto rows = select(sql, params, columns);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

Cell DbSession::select_value(std::string_view sql, const Params& params) {
  // No row and a NULL in the first row give the same empty Cell.
  auto row = select_one(sql, params, 1);
  if (!row) return std::nullopt;
  return std::move((*row)[0]);
}

void DbSession::begin() {
  if (in_transaction_) throw DbError("A transaction is already open on this session");
  // Taken before BEGIN, because own_connection() picks the writer only once this is set; if BEGIN
  // fails, it is released again.
  if (writer_) transaction_writer_.emplace(writer_->exclusive());
  try {
    own_connection().statements().run(dialect_ == Dialect::sqlite ? "BEGIN IMMEDIATE" : "BEGIN", {}, 0);
  } catch (...) {
    transaction_writer_.reset();
    throw;
  }
  in_transaction_ = true;
}

void DbSession::commit() {
  if (!in_transaction_) return;
  try {
    own_connection().statements().run("COMMIT", {}, 0);
  } catch (...) {
    // A failed COMMIT leaves PostgreSQL's transaction aborted and SQLite's possibly open.
    try {
      // SQLite reports an error for ROLLBACK when no transaction is open, hence the question
      // first.
      if (own_connection().statements().in_transaction()) own_connection().statements().run("ROLLBACK", {}, 0);
    } catch (...) {
    }
    end_transaction();
    throw;
  }
  end_transaction();
}

void DbSession::rollback() {
  if (!in_transaction_) return;
  try {
    own_connection().statements().run("ROLLBACK", {}, 0);
  } catch (...) {
    end_transaction();
    throw;
  }
  end_transaction();
}

Transaction::Transaction(DbSession& session) : session_(session) { session_.begin(); }

Transaction::~Transaction() {
  if (done_) return;
  try {
    session_.rollback();
  } catch (...) {
  }
}

void Transaction::commit() {
  // Set before the attempt: a failed commit has already ended the transaction, leaving the
  // destructor nothing to roll back.
  done_ = true;
  session_.commit();
}

}  // namespace qv::core::db
