// PostgreSQL statements through libpq on the connection SOCI opened: kept statements are
// server-side prepared statements run by name, so only their values cross the wire again.
// Values travel as text with no declared type, and the server infers each from its place in
// the statement, as it does for a one-off statement.
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include "core/db/connection.hpp"
#include "core/db/errors.hpp"
#include "core/db/statement_cache.hpp"

namespace qv::core::db {
namespace {

// The statement named by the cache, prepared on the server.
struct PreparedName {
  std::string name;
};

struct ResultCloser {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultCloser>;

// `?` placeholders outside quotes become $1, $2, ...
std::string numbered_placeholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 8);
  int n = 0;
  char quote = 0;
  for (const char c : sql) {
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == '?') {
      out += '$' + std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

// A plan prepared before a table's columns changed no longer fits it; the statement is prepared
// again.
bool is_stale_plan(const PGresult* result) {
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  const char* message = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  return state && std::string_view(state) == "0A000" && message &&
         std::string_view(message).find("cached plan must not change result type") != std::string_view::npos;
}

class PostgresqlStatements final : public StatementCache {
 public:
  PostgresqlStatements(PGconn* conn, std::string secret, size_t capacity)
      : conn_(conn), secret_(std::move(secret)), kept_(capacity) {}

  StatementResult run(std::string_view sql, const Params& params, size_t columns) override {
    std::vector<detail::EncodedParam> encoded;
    encoded.reserve(params.size());
    for (const auto& p : params) {
      auto& value = encoded.emplace_back(detail::encode_param(p, Dialect::postgresql));
      if (value.form == detail::EncodedParam::Form::integer) value.text = std::to_string(value.integer);
    }
    std::vector<const char*> values;
    values.reserve(encoded.size());
    for (const auto& value : encoded)
      values.push_back(value.form == detail::EncodedParam::Form::null ? nullptr : value.text.c_str());

    const StatementKind kind = statement_kind(sql);
    const std::string text = numbered_placeholders(sql);
    Result result;
    if (kind == StatementKind::other || kind == StatementKind::transaction) {
      result.reset(values.empty() ? PQexec(conn_, text.c_str())
                                  : PQexecParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr,
                                                 values.data(), nullptr, nullptr, 0));
    } else {
      result = run_kept(text, values);
      // Outside a transaction the failed run changed nothing, so it is safe to run it again.
      if (result && PQresultStatus(result.get()) == PGRES_FATAL_ERROR && is_stale_plan(result.get()) &&
          PQtransactionStatus(conn_) == PQTRANS_IDLE) {
        forget(text);
        result = run_kept(text, values);
      }
    }
    return read(result.get(), columns);
  }

  bool in_transaction() const override {
    const auto status = PQtransactionStatus(conn_);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
  }
  bool broken() const override { return PQstatus(conn_) == CONNECTION_BAD; }
  size_t size() const override { return kept_.size(); }

 private:
  Result run_kept(const std::string& text, const std::vector<const char*>& values) {
    const PreparedName* prepared = kept_.find(text);
    if (!prepared) {
      PreparedName fresh{"qv_" + std::to_string(++counter_)};
      Result made(PQprepare(conn_, fresh.name.c_str(), text.c_str(), static_cast<int>(values.size()), nullptr));
      if (!made || PQresultStatus(made.get()) != PGRES_COMMAND_OK) return made;
      if (auto evicted = kept_.keep(text, std::move(fresh))) deallocate(evicted->name);
      prepared = &kept_.newest();
    }
    return Result(PQexecPrepared(conn_, prepared->name.c_str(), static_cast<int>(values.size()), values.data(),
                                 nullptr, nullptr, 0));
  }

  void forget(const std::string& text) {
    if (const PreparedName* prepared = kept_.find(text)) {
      deallocate(prepared->name);
      kept_.drop(text);
    }
  }

  // A statement dropped from the cache is released on the server too. A failure (an aborted
  // transaction refuses it) only leaves an unused statement until the connection closes.
  void deallocate(const std::string& name) { Result(PQexec(conn_, ("DEALLOCATE " + name).c_str())); }

  StatementResult read(PGresult* result, size_t columns) const {
    if (!result) fail(nullptr);
    const auto status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) fail(result);
    StatementResult out;
    if (status == PGRES_TUPLES_OK) {
      if (static_cast<size_t>(PQnfields(result)) < columns)
        throw DbError("The statement gives " + std::to_string(PQnfields(result)) + " columns, " +
                      std::to_string(columns) + " asked for");
      const int rows = PQntuples(result);
      out.rows.reserve(columns ? rows : 0);
      for (int r = 0; r < rows && columns; ++r) {
        Cells& row = out.rows.emplace_back(columns);
        for (size_t i = 0; i < columns; ++i) {
          const int column = static_cast<int>(i);
          if (PQgetisnull(result, r, column)) continue;
          row[i] = std::string(PQgetvalue(result, r, column), static_cast<size_t>(PQgetlength(result, r, column)));
        }
      }
    }
    const char* changed = PQcmdTuples(result);
    if (changed && *changed) out.changed = std::stoll(changed);
    return out;
  }

  [[noreturn]] void fail(const PGresult* result) const {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    // The primary message only: the detail line of a constraint failure quotes the row's values.
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string message = primary ? primary : PQerrorMessage(conn_);
    throw_postgresql_error(state ? state : "", scrub_secret(std::move(message), secret_), broken());
  }

  PGconn* conn_;
  std::string secret_;
  detail::KeptStatements<PreparedName> kept_;
  unsigned long long counter_ = 0;
};

}  // namespace

// SOCI exports no type information for its backends, which the sanitizer's check of this
// down-cast would need at link time; the session is of this backend by construction.
__attribute__((no_sanitize("vptr")))
std::unique_ptr<StatementCache> make_postgresql_statement_cache(soci::session& session, std::string secret,
                                                                size_t capacity) {
  auto* backend = static_cast<soci::postgresql_session_backend*>(session.get_backend());
  return std::make_unique<PostgresqlStatements>(backend->conn_, std::move(secret), capacity);
}

}  // namespace qv::core::db
