/*
 * Sorts SQL statements by their first word, encodes bound values into the forms the drivers take,
 * and hands rows that were already read to a visitor. The dialect matters only in the encoding,
 * where booleans, UUIDs and timestamps differ between SQLite and PostgreSQL. The row functions are
 * the fallback for a cache without a streaming read of its own.
 */
#include "core/db/statement_cache.hpp"

#include <cctype>

#include "core/db/errors.hpp"
#include "core/ids/uuid_text.hpp"

namespace qv::core::db {

// Only leading whitespace is skipped and case is ignored, so "  select 1" is a read, while a
// statement opening with a comment or a parenthesis gives an empty word and counts as other.
StatementKind statement_kind(std::string_view sql) {
  size_t begin = 0;
  while (begin < sql.size() && std::isspace(static_cast<unsigned char>(sql[begin]))) ++begin;
  size_t end = begin;
  while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end]))) ++end;
  std::string word;
  for (size_t i = begin; i < end; ++i) word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
  if (word == "SELECT") return StatementKind::read;
  if (word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "REPLACE") return StatementKind::change;
  if (word == "BEGIN" || word == "COMMIT" || word == "END" || word == "ROLLBACK" || word == "SAVEPOINT" ||
      word == "RELEASE")
    return StatementKind::transaction;
  return StatementKind::other;
}

namespace detail {

EncodedParam encode_param(const Param& p, Dialect dialect) {
  EncodedParam out;
  switch (p.kind) {
    case Param::Kind::null:
      return out;
    case Param::Kind::integer:
      out.form = EncodedParam::Form::integer;
      out.integer = p.integer;
      return out;
    case Param::Kind::boolean:
      if (dialect == Dialect::sqlite) {
        out.form = EncodedParam::Form::integer;
        out.integer = p.integer;
      } else {
        out.form = EncodedParam::Form::text;
        out.text = p.integer ? "true" : "false";
      }
      return out;
    case Param::Kind::text:
    case Param::Kind::json:
      out.form = EncodedParam::Form::text;
      out.text = p.text;
      return out;
    case Param::Kind::uuid: {
      auto hex = uuid_hex_digits(p.text);
      if (!hex) throw InvalidValueError("Not a UUID: " + p.text);
      out.form = EncodedParam::Form::text;
      // SQLite is given the bare hex digits and PostgreSQL the form parse_uuid() makes of them, so
      // a comparison on SQLite matches only ids stored in that same form.
      out.text = dialect == Dialect::sqlite ? std::move(*hex) : *parse_uuid(*hex);
      return out;
    }
    case Param::Kind::timestamp: {
      out.form = EncodedParam::Form::text;
      out.text = format_sql_timestamp(Timestamp{std::chrono::microseconds(p.integer)});
      // The offset marks the text as UTC; without it PostgreSQL would read a time-zone-aware value
      // in the session's own zone.
      if (dialect == Dialect::postgresql) out.text += "+00";
      return out;
    }
    case Param::Kind::local_timestamp:
      out.form = EncodedParam::Form::text;
      out.text = format_sql_local_timestamp(LocalTimestamp{std::chrono::microseconds(p.integer)});
      return out;
  }
  return out;
}

}  // namespace detail
void visit_rows(const std::vector<Cells>& rows, size_t columns, const RowVisitor& visit) {
  std::vector<CellView> views(columns);
  for (const auto& row : rows) {
    // The views point into the row's strings instead of copying them, and each row must hold at
    // least `columns` cells.
    for (size_t i = 0; i < columns; ++i) views[i] = row[i] ? CellView(*row[i]) : std::nullopt;
    visit(views);
  }
}

void StatementCache::each_row(std::string_view sql, const Params& params, size_t columns, const RowVisitor& visit) {
  // The whole result is in memory before the first visit, so a large read costs its full size
  // here.
  visit_rows(run(sql, params, columns).rows, columns, visit);
}

}  // namespace qv::core::db
