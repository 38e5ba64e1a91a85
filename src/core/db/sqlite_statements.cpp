// SQLite statements through the library's own interface on the connection SOCI opened: kept
// statements are reset and rebound, not prepared again, and `?` is SQLite's own placeholder.
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include "core/db/connection.hpp"
#include "core/db/errors.hpp"
#include "core/db/statement_cache.hpp"

namespace qv::core::db {
namespace {

using namespace sqlite_api;

struct Finalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

// Resets the statement and drops its bound values however the run ends: a statement left
// mid-way would keep its read snapshot, and bound texts point into the caller's values.
class RunGuard {
 public:
  explicit RunGuard(sqlite3_stmt* statement) : statement_(statement) {}
  ~RunGuard() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

 private:
  sqlite3_stmt* statement_;
};

class SqliteStatements final : public StatementCache {
 public:
  SqliteStatements(sqlite3* db, size_t capacity) : db_(db), kept_(capacity) {}

  StatementResult run(std::string_view sql, const Params& params, size_t columns) override {
    const StatementKind kind = statement_kind(sql);
    Statement once;
    sqlite3_stmt* statement = statement_for(sql, kind, once);
    RunGuard guard(statement);
    const auto values = bind(statement, params);
    StatementResult result;
    step_rows(statement, columns, [&](sqlite3_stmt* row_statement) {
      Cells& row = result.rows.emplace_back(columns);
      for (size_t i = 0; i < columns; ++i)
        if (auto cell = column(row_statement, i)) row[i] = std::string(*cell);
    });
    if (kind == StatementKind::change) result.changed = sqlite3_changes64(db_);
    return result;
  }

  void each_row(std::string_view sql, const Params& params, size_t columns, const RowVisitor& visit) override {
    Statement once;
    sqlite3_stmt* statement = statement_for(sql, statement_kind(sql), once);
    RunGuard guard(statement);
    const auto values = bind(statement, params);
    std::vector<CellView> views(columns);
    step_rows(statement, columns, [&](sqlite3_stmt* row_statement) {
      for (size_t i = 0; i < columns; ++i) views[i] = column(row_statement, i);
      visit(views);
    });
  }

  bool in_transaction() const override { return sqlite3_get_autocommit(db_) == 0; }
  bool broken() const override { return false; }
  size_t size() const override { return kept_.size(); }

 private:
  [[noreturn]] void fail(int code) const { throw_sqlite_error(code, sqlite3_errmsg(db_)); }

  Statement prepare(std::string_view sql) const {
    sqlite3_stmt* raw = nullptr;
    const int code = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    Statement statement(raw);
    if (code != SQLITE_OK) fail(code);
    if (!statement) throw DbError("Empty SQL statement");
    return statement;
  }

  // A kept statement for `sql`, or one prepared for this run only (held by `once`).
  sqlite3_stmt* statement_for(std::string_view sql, StatementKind kind, Statement& once) {
    if (kind == StatementKind::other) {
      once = prepare(sql);
      return once.get();
    }
    const std::string text(sql);
    if (Statement* kept = kept_.find(text)) return kept->get();
    Statement fresh = prepare(sql);
    sqlite3_stmt* statement = fresh.get();
    kept_.keep(text, std::move(fresh));
    return statement;
  }

  // Binds `params`, whose encoded texts are handed back: the caller keeps them for the run (a
  // RunGuard over the statement, in place already, drops the bindings when it ends).
  std::vector<detail::EncodedParam> bind(sqlite3_stmt* statement, const Params& params) {
    if (static_cast<size_t>(sqlite3_bind_parameter_count(statement)) != params.size())
      throw DbError("The statement takes " + std::to_string(sqlite3_bind_parameter_count(statement)) +
                    " values, " + std::to_string(params.size()) + " given");
    std::vector<detail::EncodedParam> values;
    values.reserve(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      const auto& value = values.emplace_back(detail::encode_param(params[i], Dialect::sqlite));
      const int index = static_cast<int>(i) + 1;
      int code = SQLITE_OK;
      switch (value.form) {
        case detail::EncodedParam::Form::null:
          code = sqlite3_bind_null(statement, index);
          break;
        case detail::EncodedParam::Form::integer:
          code = sqlite3_bind_int64(statement, index, value.integer);
          break;
        case detail::EncodedParam::Form::text:
          // Static: the caller keeps `values` for the run.
          code = sqlite3_bind_text(statement, index, value.text.data(), static_cast<int>(value.text.size()),
                                   SQLITE_STATIC);
          break;
      }
      if (code != SQLITE_OK) fail(code);
    }
    return values;
  }

  // Steps the statement to its end, handing each row to `row` when `columns` are asked for.
  template <class OnRow>
  void step_rows(sqlite3_stmt* statement, size_t columns, OnRow&& row) {
    bool first = true;
    for (;;) {
      const int code = sqlite3_step(statement);
      if (code == SQLITE_DONE) break;
      if (code != SQLITE_ROW) fail(code);
      if (columns == 0) continue;
      // Counted once a row is there: a kept statement is prepared again (with the table's new
      // columns) by its first step after a schema change.
      if (first && static_cast<size_t>(sqlite3_column_count(statement)) < columns)
        throw DbError("The statement gives " + std::to_string(sqlite3_column_count(statement)) + " columns, " +
                      std::to_string(columns) + " asked for");
      first = false;
      row(statement);
    }
  }

  // The value of the current row's column `i`, valid until the next step.
  // Text comes back as a pointer for every value but NULL (an empty text as ""), so the type is
  // asked only when there is none: NULL, or the rare value that has no text (an empty blob).
  static CellView column(sqlite3_stmt* statement, size_t i) {
    const int index = static_cast<int>(i);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    if (!text) {
      if (sqlite3_column_type(statement, index) == SQLITE_NULL) return std::nullopt;
      return std::string_view();
    }
    return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(statement, index)));
  }

  sqlite3* db_;
  detail::KeptStatements<Statement> kept_;
};

}  // namespace

// SOCI exports no type information for its backends, which the sanitizer's check of this
// down-cast would need at link time; the session is of this backend by construction.
__attribute__((no_sanitize("vptr")))
std::unique_ptr<StatementCache> make_sqlite_statement_cache(soci::session& session, size_t capacity) {
  auto* backend = static_cast<soci::sqlite3_session_backend*>(session.get_backend());
  return std::make_unique<SqliteStatements>(backend->conn_, capacity);
}

}  // namespace qv::core::db
