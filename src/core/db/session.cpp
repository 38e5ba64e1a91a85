#include "core/db/session.hpp"

#include <deque>
#include <soci/soci.h>

#include "core/db/errors.hpp"
#include "core/uuid_text.hpp"
#include "json/writers.hpp"

#include <nlohmann/json.hpp>

namespace qv::core::db {
namespace {

// Holds the encoded values for the lifetime of one statement (SOCI binds by reference).
struct Bindings {
  std::deque<std::string> texts;
  std::deque<long long> integers;
  std::deque<soci::indicator> indicators;

  void bind(soci::statement& st, const Param& p, Dialect dialect) {
    soci::indicator& ind = indicators.emplace_back(p.is_null() ? soci::i_null : soci::i_ok);
    switch (p.kind) {
      case Param::Kind::null:
        st.exchange(soci::use(texts.emplace_back(), ind));
        return;
      case Param::Kind::integer:
        st.exchange(soci::use(integers.emplace_back(p.integer), ind));
        return;
      case Param::Kind::boolean:
        if (dialect == Dialect::sqlite) st.exchange(soci::use(integers.emplace_back(p.integer), ind));
        else st.exchange(soci::use(texts.emplace_back(p.integer ? "true" : "false"), ind));
        return;
      case Param::Kind::text:
      case Param::Kind::json:
        st.exchange(soci::use(texts.emplace_back(p.text), ind));
        return;
      case Param::Kind::uuid: {
        auto hex = uuid_hex_digits(p.text);
        if (!hex) throw InvalidValueError("Not a UUID: " + p.text);
        st.exchange(soci::use(texts.emplace_back(dialect == Dialect::sqlite ? *hex : *parse_uuid(*hex)), ind));
        return;
      }
      case Param::Kind::timestamp: {
        const Timestamp t{std::chrono::microseconds(p.integer)};
        std::string text = format_sql_timestamp(t);
        if (dialect == Dialect::postgresql) text += "+00";
        st.exchange(soci::use(texts.emplace_back(std::move(text)), ind));
        return;
      }
      case Param::Kind::local_timestamp: {
        const LocalTimestamp t{std::chrono::microseconds(p.integer)};
        st.exchange(soci::use(texts.emplace_back(format_sql_local_timestamp(t)), ind));
        return;
      }
    }
  }
};

}  // namespace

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

std::string to_named_placeholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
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
      out += ":p" + std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

DbSession::DbSession(std::shared_ptr<ConnectionPool> pool)
    : pool_(std::move(pool)),
      lease_(pool_->acquire()),
      dialect_(pool_->address().dialect),
      secret_(pool_->address().password) {}

DbSession::DbSession(Connection connection, Dialect dialect, std::string secret)
    : dialect_(dialect), secret_(std::move(secret)) {
  lease_.connection = std::move(connection);
}

DbSession::DbSession(DbSession&& other) noexcept
    : pool_(std::move(other.pool_)),
      lease_(std::move(other.lease_)),
      dialect_(other.dialect_),
      secret_(std::move(other.secret_)),
      in_transaction_(other.in_transaction_),
      broken_(other.broken_),
      transaction_gate_(std::move(other.transaction_gate_)) {
  other.in_transaction_ = false;
}

DbSession::~DbSession() { finish(); }

void DbSession::finish() noexcept {
  if (!lease_.connection) return;
  if (in_transaction_) {
    try {
      run_statement(*lease_.connection, "ROLLBACK");
    } catch (...) {
      broken_ = true;
    }
    in_transaction_ = false;
  }
  if (transaction_gate_.owns_lock()) transaction_gate_.unlock();
  if (pool_) pool_->release(std::move(lease_), !broken_);
  else lease_.connection.reset();
  pool_.reset();
}

soci::session& DbSession::raw() { return *lease_.connection; }

std::unique_lock<std::timed_mutex> DbSession::enter_write_gate() {
  if (dialect_ != Dialect::sqlite || !pool_ || transaction_gate_.owns_lock()) return {};
  std::unique_lock gate(pool_->sqlite_write_gate(), std::defer_lock);
  // The same bound as SQLite's own busy time-out, and the same answer when it runs out.
  if (!gate.try_lock_for(std::chrono::milliseconds(kSqliteBusyTimeoutMs)))
    throw DbError("database is locked");
  return gate;
}

long long DbSession::execute(std::string_view sql, const Params& params) {
  auto gate = enter_write_gate();
  try {
    soci::statement st(*lease_.connection);
    st.alloc();
    st.prepare(to_named_placeholders(sql), soci::details::st_one_time_query);
    Bindings bindings;
    for (const auto& p : params) bindings.bind(st, p, dialect_);
    st.define_and_bind();
    st.execute(true);
    return st.get_affected_rows();
  } catch (const soci::soci_error& e) {
    if (e.get_error_category() == soci::soci_error::connection_error) broken_ = true;
    throw_db_error(e, dialect_, secret_);
  }
}

std::vector<Cells> DbSession::select(std::string_view sql, const Params& params, size_t columns) {
  try {
    soci::statement st(*lease_.connection);
    st.alloc();
    st.prepare(to_named_placeholders(sql), soci::details::st_one_time_query);
    std::vector<std::string> values(columns);
    std::vector<soci::indicator> indicators(columns, soci::i_ok);
    for (size_t i = 0; i < columns; ++i) st.exchange(soci::into(values[i], indicators[i]));
    Bindings bindings;
    for (const auto& p : params) bindings.bind(st, p, dialect_);
    st.define_and_bind();
    std::vector<Cells> rows;
    if (!st.execute(true)) return rows;
    do {
      Cells& row = rows.emplace_back(columns);
      for (size_t i = 0; i < columns; ++i)
        if (indicators[i] != soci::i_null) row[i] = values[i];
    } while (st.fetch());
    return rows;
  } catch (const soci::soci_error& e) {
    if (e.get_error_category() == soci::soci_error::connection_error) broken_ = true;
    throw_db_error(e, dialect_, secret_);
  }
}

std::optional<Cells> DbSession::select_one(std::string_view sql, const Params& params, size_t columns) {
  auto rows = select(sql, params, columns);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

Cell DbSession::select_value(std::string_view sql, const Params& params) {
  auto row = select_one(sql, params, 1);
  if (!row) return std::nullopt;
  return std::move((*row)[0]);
}

void DbSession::begin() {
  if (in_transaction_) throw DbError("A transaction is already open on this session");
  auto gate = enter_write_gate();
  transaction_gate_ = std::move(gate);
  try {
    execute(dialect_ == Dialect::sqlite ? "BEGIN IMMEDIATE" : "BEGIN");
  } catch (...) {
    if (transaction_gate_.owns_lock()) transaction_gate_.unlock();
    throw;
  }
  in_transaction_ = true;
}

void DbSession::commit() {
  if (!in_transaction_) return;
  try {
    execute("COMMIT");
  } catch (...) {
    // A failed COMMIT leaves PostgreSQL's transaction aborted and SQLite's possibly open.
    try { execute("ROLLBACK"); } catch (...) {}
    in_transaction_ = false;
    if (transaction_gate_.owns_lock()) transaction_gate_.unlock();
    throw;
  }
  in_transaction_ = false;
  if (transaction_gate_.owns_lock()) transaction_gate_.unlock();
}

void DbSession::rollback() {
  if (!in_transaction_) return;
  in_transaction_ = false;
  try {
    execute("ROLLBACK");
  } catch (...) {
    if (transaction_gate_.owns_lock()) transaction_gate_.unlock();
    throw;
  }
  if (transaction_gate_.owns_lock()) transaction_gate_.unlock();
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
  done_ = true;
  session_.commit();
}

}  // namespace qv::core::db
