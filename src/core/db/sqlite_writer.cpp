#include "core/db/sqlite_writer.hpp"

#include <chrono>

#include "core/db/errors.hpp"

namespace qv::core::db {

SqliteWriter::SqliteWriter(DatabaseAddress address) : address_(std::move(address)) {}

SqliteWriter::Exclusive::~Exclusive() {
  if (!gate_.owns_lock()) return;
  // A transaction left open (its ROLLBACK failed) is ended by closing the connection.
  const bool stuck = writer_->connection_ && writer_->connection_.statements().in_transaction();
  if (writer_->close_when_released_.exchange(false) || stuck) {
    writer_->connection_.reset();
    writer_->open_ = false;
  }
  gate_.unlock();
}

Connection& SqliteWriter::Exclusive::connection() {
  if (!writer_->connection_) {
    writer_->connection_ = open_connection(writer_->address_);
    writer_->open_ = true;
  }
  return writer_->connection_;
}

SqliteWriter::Exclusive SqliteWriter::exclusive() {
  std::unique_lock gate(gate_, std::defer_lock);
  // The same bound as SQLite's own busy time-out, and the same answer when it runs out.
  if (!gate.try_lock_for(std::chrono::milliseconds(kSqliteBusyTimeoutMs))) throw DatabaseBusyError();
  return Exclusive(*this, std::move(gate));
}

void SqliteWriter::dispose() {
  std::unique_lock gate(gate_, std::try_to_lock);
  if (!gate.owns_lock()) {
    close_when_released_ = true;
    return;
  }
  connection_.reset();
  open_ = false;
}

StatementResult SqliteWriter::write(std::string_view sql, const Params& params, size_t columns) {
  if (statement_kind(sql) != StatementKind::change) {
    auto writer = exclusive();
    return writer.connection().statements().run(sql, params, columns);
  }
  QueuedWrite mine;
  mine.sql = sql;
  mine.params = &params;
  mine.columns = columns;
  {
    std::unique_lock lock(queue_mutex_);
    queue_.push_back(&mine);
    queue_changed_.wait(lock, [&] { return mine.done || !leading_; });
    if (!mine.done) leading_ = true;
  }
  if (!mine.done) lead();
  if (mine.error) std::rethrow_exception(mine.error);
  return std::move(mine.result);
}

void SqliteWriter::lead() {
  std::vector<QueuedWrite*> batch;
  try {
    auto writer = exclusive();
    Connection& connection = writer.connection();
    {
      // Everything waiting now, this caller's own write among it.
      std::lock_guard lock(queue_mutex_);
      batch.swap(queue_);
    }
    run_together(connection.statements(), batch);
  } catch (...) {
    // Nothing of the batch was committed (or the connection could not even be had).
    std::lock_guard lock(queue_mutex_);
    if (batch.empty()) batch.swap(queue_);
    for (QueuedWrite* write : batch) {
      write->result = {};
      write->error = std::current_exception();
    }
  }
  {
    std::lock_guard lock(queue_mutex_);
    for (QueuedWrite* write : batch) write->done = true;
    leading_ = false;
  }
  queue_changed_.notify_all();
}

void SqliteWriter::run_together(StatementCache& statements, const std::vector<QueuedWrite*>& batch) {
  const auto run = [&](QueuedWrite& write) { write.result = statements.run(write.sql, *write.params, write.columns); };
  if (batch.size() == 1) {
    // Alone, the statement is its own transaction; its error is its caller's.
    try {
      run(*batch.front());
    } catch (...) {
      batch.front()->error = std::current_exception();
    }
    return;
  }
  statements.run("BEGIN IMMEDIATE", {}, 0);
  try {
    for (QueuedWrite* write : batch) {
      statements.run("SAVEPOINT queued_write", {}, 0);
      try {
        run(*write);
      } catch (...) {
        // Some failures (a full disk, an I/O error) end the whole transaction: then nothing of
        // the batch stands, and every caller hears of it.
        if (!statements.in_transaction()) throw;
        write->error = std::current_exception();
        write->result = {};
        statements.run("ROLLBACK TO queued_write", {}, 0);
      }
      statements.run("RELEASE queued_write", {}, 0);
    }
    statements.run("COMMIT", {}, 0);
  } catch (...) {
    if (statements.in_transaction()) {
      try {
        statements.run("ROLLBACK", {}, 0);
      } catch (...) {
      }
    }
    throw;
  }
}

}  // namespace qv::core::db
