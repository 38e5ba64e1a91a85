#include "core/db/sqlite_writer.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <string>
#include <utility>

#include "core/db/errors.hpp"

namespace qv::core::db {

namespace {

// How long the fold waits for readers still on the log's pages (they finish within a query);
// the writer's own busy time-out is put back afterwards.
constexpr int FOLD_READER_WAIT_MS = 50;
// Folds held back in a row before the writer waits for its next write to try again (a reader
// that keeps one snapshot for seconds, a failing disk).
constexpr int FOLD_TRIES = 20;

}  // namespace

SqliteWriter::SqliteWriter(DatabaseAddress address) : address_(std::move(address)) {}

SqliteWriter::~SqliteWriter() {
  {
    std::lock_guard lock(fold_mutex_);
    fold_stop_ = true;
  }
  fold_wake_.notify_all();
  if (folder_.joinable()) folder_.join();
}

SqliteWriter::Exclusive::~Exclusive() {
  if (!gate_.owns_lock()) return;
  // A transaction left open (its ROLLBACK failed) is ended by closing the connection.
  const bool stuck = writer_->connection_ && writer_->connection_.statements().in_transaction();
  if (writer_->close_when_released_.exchange(false) || stuck) {
    writer_->connection_.reset();
    writer_->open_ = false;
  }
  const bool wrote = static_cast<bool>(writer_->connection_);
  gate_.unlock();
  if (wrote) writer_->note_write();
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
  note_write();
}

void SqliteWriter::note_write() {
  bool was_due = false;
  {
    std::lock_guard lock(fold_mutex_);
    last_write_ = std::chrono::steady_clock::now();
    was_due = std::exchange(fold_due_, true);
    if (!folder_.joinable() && !fold_stop_) folder_ = std::thread([this] { fold_after_pauses(); });
  }
  // A folder already waiting for a pause to end sees the later write when it wakes; only an idle
  // one is woken.
  if (!was_due) fold_wake_.notify_one();
}

void SqliteWriter::fold_after_pauses() {
  std::unique_lock lock(fold_mutex_);
  int held_back = 0;
  while (!fold_stop_) {
    if (!fold_due_) {
      fold_wake_.wait(lock, [&] { return fold_due_ || fold_stop_; });
      continue;
    }
    const auto quiet_at = last_write_ + LOG_FOLD_QUIET;
    if (std::chrono::steady_clock::now() < quiet_at) {
      fold_wake_.wait_until(lock, quiet_at, [&] { return fold_stop_; });
      continue;
    }
    fold_due_ = false;
    lock.unlock();
    const bool folded = fold_log();
    lock.lock();
    held_back = folded || fold_due_ ? 0 : held_back + 1;
    if (!folded && !fold_due_ && held_back < FOLD_TRIES) {
      // Held back (a writer had the connection, or a reader the log): again after a pause.
      fold_due_ = true;
      last_write_ = std::chrono::steady_clock::now();
    }
  }
}

bool SqliteWriter::fold_log() {
  std::unique_lock gate(gate_, std::try_to_lock);
  if (!gate.owns_lock()) return false;
  return fold_log_locked();
}

bool SqliteWriter::fold_log_locked() {
  // A closed connection wrote nothing since it was opened last: nothing of this process's is
  // in the log, and a disposed writer is not opened again only to fold.
  if (!connection_ || connection_.statements().in_transaction()) return !connection_;
  auto& statements = connection_.statements();
  try {
    statements.run("PRAGMA busy_timeout = " + std::to_string(FOLD_READER_WAIT_MS), {}, 0);
    // One row: whether it was held back, the log's frames and the frames folded.
    const auto result = statements.run("PRAGMA wal_checkpoint(TRUNCATE)", {}, 3);
    statements.run("PRAGMA busy_timeout = " + std::to_string(kSqliteBusyTimeoutMs), {}, 0);
    return !result.rows.empty() && result.rows.front()[0] == std::optional<std::string>("0");
  } catch (const std::exception& e) {
    // The next write's commit has its own checkpoint; a fold that failed only costs reads.
    spdlog::debug("[db] Folding the write-ahead log failed: {}", e.what());
    try {
      statements.run("PRAGMA busy_timeout = " + std::to_string(kSqliteBusyTimeoutMs), {}, 0);
    } catch (...) {
      connection_.reset();  // a writer without its busy time-out would fail writers at once
      open_ = false;
    }
    return false;
  }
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
