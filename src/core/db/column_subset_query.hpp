#pragma once
// A typed read of some columns of a table only, for frequent reads that need none of a row's
// large JSON columns (a slide's tree, a deck's layout payload): the columns not asked for are
// neither read from the database nor parsed, and keep their defaults in the rows handed back
// (null JSON, empty optionals, default members).
//
//   auto slides = ColumnSubsetQuery<SlideModel>({"id", "owner_id", "index"})
//                     .where_eq("presentation", deck_id).order_by("\"slides\".\"index\"").all(session);
//
// A JSON column that the answer writes as it is stored is read `carried`: its member holds the
// stored text unread (json/stored_text.hpp), which the answer's writer puts in place; the tree of
// a slide or a theme is never built for an answer that only passes it on.
//
//   auto deck = ColumnSubsetQuery<PresentationModel>({"id", "title", "theme"}).carried({"theme"})
//                   .where_eq("id", id).first(session);
//
// The owner filter is the one every Query gets (owner_filter.hpp). A row read so is incomplete:
// never write it back with Table::save, which writes every column; change it with a targeted
// update (Table::update_owned) instead.
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/table.hpp"

namespace qv::core::db {

template <TableRow Row>
class ColumnSubsetQuery {
 public:
  // Reads only `columns` (names of the table's columns; an unknown name throws as
  // TableInfo::column_index does).
  explicit ColumnSubsetQuery(std::initializer_list<std::string_view> columns)
      : selected_(Row::table().schema.columns.size(), false) {
    for (auto column : columns) selected_[Row::table().column_index(column)] = true;
  }
  // Reads every column except `columns`.
  static ColumnSubsetQuery without(std::initializer_list<std::string_view> columns) {
    ColumnSubsetQuery query{};
    query.selected_.assign(Row::table().schema.columns.size(), true);
    for (auto column : columns) query.selected_[Row::table().column_index(column)] = false;
    return query;
  }

  // Reads these JSON columns (read from now on, if they were not) as carried texts: members the
  // code only hands to an answer. A stored text that is not JSON is logged and kept as a string,
  // as a whole row's read keeps it. Throws std::invalid_argument for a column that is not JSON.
  ColumnSubsetQuery& carried(std::initializer_list<std::string_view> columns) {
    const auto& def = Row::table();
    if (carried_.empty()) carried_.assign(def.schema.columns.size(), false);
    for (auto column : columns) {
      const size_t i = def.column_index(column);
      if (!def.access[i].put_json)
        throw std::invalid_argument("Column " + std::string(column) + " of " + def.name() + " is not a JSON member");
      selected_[i] = true;
      carried_[i] = true;
    }
    return *this;
  }

  // Reads these columns without putting them in the typed rows (their members keep their
  // defaults): each() hands their stored text to the caller, for a list that needs only a few
  // bytes' reading of a large JSON text (json::append_reading_memoized).
  ColumnSubsetQuery& as_text(std::initializer_list<std::string_view> columns) {
    const auto& def = Row::table();
    if (as_text_.empty()) as_text_.assign(def.schema.columns.size(), false);
    for (auto column : columns) {
      const size_t i = def.column_index(column);
      selected_[i] = true;
      as_text_[i] = true;
    }
    return *this;
  }

  ColumnSubsetQuery& where_eq(std::string_view column, Param value) {
    const auto& def = Row::table();
    const auto& c = def.schema.columns[def.column_index(column)];
    where_.push_back({def.qualifier + "." + quote_identifier(column) + " = ?", {detail::coerce(c, std::move(value))}});
    return *this;
  }
  // A condition in SQL, on the table's qualified columns.
  ColumnSubsetQuery& where(std::string condition, Params params = {}) {
    where_.push_back({std::move(condition), std::move(params)});
    return *this;
  }
  ColumnSubsetQuery& order_by(std::string order) {
    order_by_ = std::move(order);
    return *this;
  }
  ColumnSubsetQuery& limit(long long n) {
    limit_ = n;
    return *this;
  }
  ColumnSubsetQuery& offset(long long n) {
    offset_ = n;
    return *this;
  }

  std::vector<Row> all(DbSession& session) const {
    Params params;
    const std::string sql = select_sql(params);
    // A column left out is selected as NULL, so every row still has one cell per column.
    if (carried_.empty() && as_text_.empty())
      return rows_from_cells<Row>(session.select(sql, params, Row::table().access.size()));
    std::vector<Row> rows;
    session.each_row(sql, params, Row::table().access.size(),
                     [&](std::span<const CellView> cells) { rows.push_back(row_of(cells)); });
    return rows;
  }

  // Each row, typed as all() gives it, with the stored cells it was read from (valid during the
  // call only): the text of the columns read as_text is there.
  void each(DbSession& session, const std::function<void(const Row&, std::span<const CellView>)>& visit) const {
    Params params;
    const std::string sql = select_sql(params);
    session.each_row(sql, params, Row::table().access.size(),
                     [&](std::span<const CellView> cells) { visit(row_of(cells), cells); });
  }
  // The stored cells of every row, one per column of the table (none for a column not read),
  // for reads that write stored text through instead of reading it into values.
  std::vector<Cells> cells(DbSession& session) const {
    Params params;
    const std::string sql = select_sql(params);
    return session.select(sql, params, Row::table().access.size());
  }

  // Each row's stored values handed to `visit` as the database gives them (one per column of
  // the table, none for a column not read), valid during the call only: for reads that write
  // stored text straight into an answer, without a copy of it.
  void each_row(DbSession& session, const RowVisitor& visit) const {
    Params params;
    const std::string sql = select_sql(params);
    session.each_row(sql, params, Row::table().access.size(), visit);
  }

  // The row with this key, as Table::get finds it (a key that cannot be one of the table's
  // matches no row), read as this query reads rows.
  std::optional<Row> get(DbSession& session, const Key& key) const {
    const auto& def = Row::table();
    const auto value = detail::key_param(def, key);
    if (!value) return std::nullopt;
    ColumnSubsetQuery copy = *this;
    copy.where(def.qualifier + "." + quote_identifier(def.schema.columns[static_cast<size_t>(def.primary_key)].name) +
                   " = ?",
               {*value});
    return copy.first(session);
  }

  std::optional<Row> first(DbSession& session) const {
    ColumnSubsetQuery copy = *this;
    copy.limit_ = 1;
    auto rows = copy.all(session);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
  }

 private:
  ColumnSubsetQuery() = default;

  std::string select_sql(Params& params) const {
    const auto& def = Row::table();
    std::string sql = "SELECT ";
    for (size_t i = 0; i < def.schema.columns.size(); ++i) {
      if (i) sql += ", ";
      if (selected_[i]) sql.append(def.qualifier).append(".").append(quote_identifier(def.schema.columns[i].name));
      else sql += "NULL";
    }
    sql += " FROM " + def.qualifier;
    bool first = true;
    detail::append_condition(sql, params, read_filter(def.owner_rule, def.qualifier), first);
    for (const auto& w : where_)
      if (!w.condition.empty()) detail::append_condition(sql, params, Condition{w.condition, w.params}, first);
    if (!order_by_.empty()) sql += " ORDER BY " + order_by_;
    if (limit_) {
      sql += " LIMIT ?";
      params.emplace_back(*limit_);
    }
    if (offset_) {
      // SQLite accepts OFFSET only after a LIMIT, and the two databases share no "no limit" word.
      if (!limit_) {
        sql += " LIMIT ?";
        params.emplace_back(std::numeric_limits<long long>::max());
      }
      sql += " OFFSET ?";
      params.emplace_back(*offset_);
    }
    return sql;
  }

  Row row_of(std::span<const CellView> cells) const {
    const auto& def = Row::table();
    const CellView key = def.primary_key >= 0 ? cells[static_cast<size_t>(def.primary_key)] : CellView();
    Row row{};
    Cell cell;
    for (size_t i = 0; i < def.access.size(); ++i) {
      if (!as_text_.empty() && as_text_[i]) continue;
      if (!carried_.empty() && carried_[i] && cells[i]) {
        def.access[i].put_json(row, detail::carried_json(def, i, key, *cells[i]));
        continue;
      }
      if (cells[i]) cell.emplace(*cells[i]);
      else cell.reset();
      def.access[i].set(row, cell);
    }
    return row;
  }

  std::vector<bool> selected_;
  std::vector<bool> carried_;  // empty: none
  std::vector<bool> as_text_;  // empty: none
  std::vector<Where> where_;
  std::string order_by_;
  std::optional<long long> limit_;
  std::optional<long long> offset_;
};

// Whether the row with this key is there for the current owner (the owner filter of every read):
// only its key is read, so a check before a change, or an answer that needs only the row's
// presence, never reads (and parses) a deck's layout payload or a template's layouts to drop them.
template <TableRow Row>
bool row_exists(DbSession& session, const Key& key) {
  const auto& def = Row::table();
  return ColumnSubsetQuery<Row>({std::string_view(def.schema.columns[static_cast<size_t>(def.primary_key)].name)})
      .get(session, key)
      .has_value();
}

}  // namespace qv::core::db
