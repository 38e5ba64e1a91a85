#pragma once
// Statements prepared once per connection and run again by their SQL text.
//
// Parsing and planning a small query costs about as much as running it, and the server runs
// the same few statements for every request (the account lookup, the API-key row, the owner-
// scoped reads), so each connection keeps what it has prepared, keyed by the statement text and
// bounded (the least recently used statement goes first). Only data statements (SELECT, INSERT,
// UPDATE, DELETE, REPLACE) are kept, and on SQLite transaction control too: schema changes and
// pragmas are prepared for their one run.
//
// Every run reads its statement to the end and resets it before returning, also on errors, so a
// kept statement never holds a read snapshot (SQLite) or a portal (PostgreSQL) open between uses.
#include <cstddef>
#include <list>
#include <memory>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/db/param.hpp"

namespace soci {
class session;
}

namespace qv::core::db {

// One column value as the database's text form; none for SQL NULL.
using Cell = std::optional<std::string>;
using Cells = std::vector<Cell>;

// A column value as the driver holds it while its row is the current one; none for SQL NULL.
using CellView = std::optional<std::string_view>;
// Called once for each row with its first `columns` values, which are valid during the call
// only.
using RowVisitor = std::function<void(std::span<const CellView> row)>;

struct StatementResult {
  std::vector<Cells> rows;  // the first `columns` values of every row
  long long changed = 0;    // rows changed by an INSERT, UPDATE, DELETE or REPLACE
};

// How a statement's first word classes it.
enum class StatementKind {
  read,    // SELECT
  change,       // INSERT, UPDATE, DELETE, REPLACE
  transaction,  // BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT, RELEASE
  other,        // anything else: schema changes, pragmas, WITH ...
};
StatementKind statement_kind(std::string_view sql);

inline constexpr size_t kStatementsKeptPerConnection = 128;

class StatementCache {
 public:
  virtual ~StatementCache() = default;
  // Runs `sql` (`?` marks each bound value) and reads the first `columns` values of every row
  // (0: rows are stepped through unread). Throws DbError, IntegrityError for a constraint and
  // ConnectionError for a lost connection, with the driver's message only.
  virtual StatementResult run(std::string_view sql, const Params& params, size_t columns) = 0;
  // Runs a query as run() does and hands each row to `visit` as it comes, without a copy of
  // its values: for reads that write stored text straight into an answer. The base form reads
  // the rows with run() first.
  virtual void each_row(std::string_view sql, const Params& params, size_t columns, const RowVisitor& visit);
  // Whether the connection is inside a transaction (false again once an error ended it).
  virtual bool in_transaction() const = 0;
  // Whether the connection was lost; it is then closed instead of going back to a pool.
  virtual bool broken() const = 0;
  // Statements kept prepared.
  virtual size_t size() const = 0;
};

// Hands rows already read to `visit` as each_row() does.
void visit_rows(const std::vector<Cells>& rows, size_t columns, const RowVisitor& visit);

std::unique_ptr<StatementCache> make_sqlite_statement_cache(soci::session& session,
                                                            size_t capacity = kStatementsKeptPerConnection);
// `secret` (the connection's password) is scrubbed from every error message.
std::unique_ptr<StatementCache> make_postgresql_statement_cache(soci::session& session, std::string secret,
                                                                size_t capacity = kStatementsKeptPerConnection);

namespace detail {

// A value in the form the driver takes: SQL NULL, a 64-bit integer, or text.
struct EncodedParam {
  enum class Form { null, integer, text };
  Form form = Form::null;
  long long integer = 0;
  std::string text;
};
// Throws InvalidValueError for a UUID value that is no UUID.
EncodedParam encode_param(const Param& param, Dialect dialect);

// Prepared handles by statement text, most recently used first, at most `capacity` of them.
// `Handle` releases its statement when destroyed.
template <class Handle>
class KeptStatements {
 public:
  explicit KeptStatements(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  Handle* find(const std::string& sql) {
    auto it = index_.find(sql);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->second;
  }
  // Keeps `handle` under `sql` (replacing one kept under the same text); gives back the least
  // recently used handle when that one had to go to stay within the capacity.
  std::optional<Handle> keep(std::string sql, Handle handle) {
    drop(sql);
    order_.emplace_front(std::move(sql), std::move(handle));
    index_.emplace(order_.front().first, order_.begin());
    if (order_.size() <= capacity_) return std::nullopt;
    std::optional<Handle> evicted(std::move(order_.back().second));
    index_.erase(order_.back().first);
    order_.pop_back();
    return evicted;
  }
  // The most recently kept handle (after keep()).
  Handle& newest() { return order_.front().second; }
  void drop(const std::string& sql) {
    auto it = index_.find(sql);
    if (it == index_.end()) return;
    auto entry = it->second;
    index_.erase(it);
    order_.erase(entry);
  }
  void clear() {
    index_.clear();
    order_.clear();
  }
  size_t size() const { return order_.size(); }

 private:
  using Entry = std::pair<std::string, Handle>;
  size_t capacity_;
  std::list<Entry> order_;
  std::unordered_map<std::string_view, typename std::list<Entry>::iterator> index_;
};

}  // namespace detail
}  // namespace qv::core::db
