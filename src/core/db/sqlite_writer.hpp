#pragma once
// The one connection of this process that writes to an SQLite database file, and the queue in
// front of it.
//
// SQLite admits one writer at a time, and every commit waits for the disk (a sync of the
// write-ahead log, about half a millisecond here). Writers of this process therefore never
// compete for the file's lock:
// - a transaction takes the connection for itself (exclusive()) from BEGIN to its end;
// - a single statement that changes rows outside a transaction joins a queue, and the first
//   writer to find the connection free runs every statement waiting at that moment in one
//   transaction, each inside its own savepoint, so that one statement's failure undoes only that
//   statement; one sync commits them all, and each caller returns once its statement is
//   committed, with its own result or error. A caller is never told of a change that was not
//   committed: when the transaction itself fails, every statement of it reports that failure.
// Reads never come here: they run on the pool's read-only connections, which the write-ahead log
// lets read beside the writer.
//
// Once this process's writes pause (LOG_FOLD_QUIET after the last one), the writer folds the log
// into the database file and empties it. A page still in the log is read by every reader with a
// system call of its own into that reader's page cache (2 MB, less than a list of decks reads),
// and a database file that SQLite's own checkpoint grew stays beyond the mapping each reader made
// of it until the log starts over: after a burst of writes, a list read most of its pages one
// system call at a time, and went on doing so while nothing was written. An emptied log starts
// over, so every reader maps the whole file again at its next read. The fold never makes a writer
// wait: it runs only when the connection is free, waits for readers only briefly, and is tried
// again after the next pause when a reader held it back.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "core/db/connection.hpp"

namespace qv::core::db {

// How long no write of this process must have come before the log is folded into the file.
inline constexpr std::chrono::milliseconds LOG_FOLD_QUIET{250};

class SqliteWriter {
 public:
  explicit SqliteWriter(DatabaseAddress address);
  ~SqliteWriter();
  SqliteWriter(const SqliteWriter&) = delete;
  SqliteWriter& operator=(const SqliteWriter&) = delete;

  // The write connection held by one caller alone until this ends.
  class Exclusive {
   public:
    Exclusive(Exclusive&& other) noexcept = default;
    Exclusive& operator=(Exclusive&&) = delete;
    ~Exclusive();
    // Opened on first use; throws ConnectionError when it cannot be opened.
    Connection& connection();

   private:
    friend class SqliteWriter;
    Exclusive(SqliteWriter& writer, std::unique_lock<std::timed_mutex> gate) : writer_(&writer), gate_(std::move(gate)) {}
    SqliteWriter* writer_;
    std::unique_lock<std::timed_mutex> gate_;
  };

  // Waits for the connection as long as SQLite's own busy time-out, then fails with
  // DatabaseBusyError (a DbError, "database is locked").
  Exclusive exclusive();

  // Runs a statement that is not a plain read, outside any transaction of the caller's, and
  // returns once it is committed. Statements that change rows share a commit with whatever else
  // is waiting; others (schema changes, pragmas) run alone.
  StatementResult write(std::string_view sql, const Params& params, size_t columns);

  // Closes the connection now when no one holds it, else when its holder lets it go. A later
  // write opens a new one.
  void dispose();
  bool is_open() const { return open_.load(); }
  // Folds the log into the database file now when the connection is free; false when it is held
  // or a reader kept the log from being emptied (the fold after the next pause tries again).
  bool fold_log();

 private:
  struct QueuedWrite {
    std::string_view sql;
    const Params* params = nullptr;
    size_t columns = 0;
    StatementResult result;
    std::exception_ptr error;
    bool done = false;
  };

  // Runs everything queued, the caller's own write among it, and wakes the callers.
  void lead();
  static void run_together(StatementCache& statements, const std::vector<QueuedWrite*>& batch);
  // Marks a write: the log is folded once writes pause (starting the folding thread once).
  void note_write();
  void fold_after_pauses();
  bool fold_log_locked();

  const DatabaseAddress address_;
  std::timed_mutex gate_;
  Connection connection_;  // guarded by gate_
  std::atomic<bool> open_{false};
  std::atomic<bool> close_when_released_{false};

  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::vector<QueuedWrite*> queue_;
  bool leading_ = false;  // a caller is running the queue

  std::mutex fold_mutex_;
  std::condition_variable fold_wake_;
  bool fold_due_ = false;  // a write came since the last fold
  bool fold_stop_ = false;
  std::chrono::steady_clock::time_point last_write_;
  std::thread folder_;  // started at the first write
};

}  // namespace qv::core::db
