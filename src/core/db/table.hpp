#pragma once
// The typed query API over the data model's tables.
//
// Each row struct declares its table once (models/*.hpp):
//
//   struct ImageAsset {
//     static constexpr OwnerRule owner_rule = OwnerRule::owned;
//     std::string id = new_uuid();
//     std::optional<std::string> owner_id;
//     ...
//     static const TableDef<ImageAsset>& table();
//   };
//
// and is then read and written through Table<Row> and Query<Row>:
//
//   auto p = Table<PresentationModel>::get(session, id);             // owner-filtered
//   auto slides = Query<SlideModel>()
//                     .where("\"slides\".\"presentation\" = ?", {uuid_param(id)})
//                     .order_by("\"slides\".\"index\"").all(session);  // owner-filtered
//   Table<PresentationModel>::insert(session, p);                     // owner stamped
//   Table<PresentationModel>::update_owned(session, id, OwnerCondition::current(),
//                                          {{"title", "New"}});
//
// Reads of owned tables carry the owner filter on every table of the statement, joined ones
// too. Updates and deletes of owned tables exist only with an OwnerCondition argument; the
// unconditioned forms exist only for shared tables. SQL fragments (conditions, ORDER BY) are code
// constants with `?` for values; identifiers in them are quoted by the caller where needed.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/owner_filter.hpp"
#include "core/db/schema.hpp"
#include "core/db/session.hpp"
#include "core/owner/owner_context.hpp"
#include "core/ids/uuid_text.hpp"

namespace qv::core::db {

// What does not depend on the row type.
struct TableInfo {
  TableSchema schema;
  OwnerRule owner_rule = OwnerRule::shared;
  int primary_key = -1;
  std::string qualifier;  // the quoted table name

  const std::string& name() const { return schema.name; }
  // Index of a column; throws std::invalid_argument for a name that is not a column.
  size_t column_index(std::string_view column) const;
};

template <class Row>
struct ColumnAccess {
  std::function<Param(const Row&)> get;
  std::function<void(Row&, const Cell&)> set;
  // JSON columns only (empty for others): puts a value in the member as it is, for a stored
  // text carried into the answer unread (ColumnSubsetQuery::carried).
  std::function<void(Row&, Json&&)> put_json;
  // JSON columns only: the member itself, for the row's JSON form (to_json).
  std::function<const Json&(const Row&)> json_of;
};

template <class Row>
struct TableDef : TableInfo {
  std::vector<ColumnAccess<Row>> access;
};

struct Where {
  std::string condition;  // may be empty: no condition
  Params params;
};

// A primary-key value: text (UUIDs in any usual form, text ids) or an integer.
struct Key {
  Key(std::string_view v) : text(v) {}
  Key(const std::string& v) : text(v) {}
  Key(const char* v) : text(v) {}
  Key(long long v) : integer(v), is_integer(true) {}
  Key(int v) : integer(v), is_integer(true) {}
  std::string text;
  long long integer = 0;
  bool is_integer = false;
};

// Column name and new value. Values are checked against the column's type (a UUID column takes
// text holding a UUID, a JSON column only json_param values, ...).
using Assignments = std::vector<std::pair<std::string, Param>>;

// ----- encoding of members ------------------------------------------------------------------

namespace detail {

Param to_param(const std::string& value, ColumnType type);
Param to_param(long long value, ColumnType type);
Param to_param(bool value, ColumnType type);
Param to_param(const Timestamp& value, ColumnType type);
Param to_param(const LocalTimestamp& value, ColumnType type);
Param to_param(const Json& value, ColumnType type);
template <class T>
Param to_param(const std::optional<T>& value, ColumnType type) {
  return value ? to_param(*value, type) : Param();
}

// Decoding is lenient: SQL NULL leaves a non-optional member as it is, and a value that does
// not decode (a hand-edited legacy row) leaves the member's default.
void from_cell(std::string& out, const Cell& cell, ColumnType type);
void from_cell(long long& out, const Cell& cell, ColumnType type);
void from_cell(bool& out, const Cell& cell, ColumnType type);
void from_cell(Timestamp& out, const Cell& cell, ColumnType type);
void from_cell(LocalTimestamp& out, const Cell& cell, ColumnType type);
void from_cell(Json& out, const Cell& cell, ColumnType type);
template <class T>
void from_cell(std::optional<T>& out, const Cell& cell, ColumnType type) {
  if (!cell) {
    out.reset();
    return;
  }
  T value{};
  from_cell(value, cell, type);
  out = std::move(value);
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// A value given for a column, checked and converted to the column's kind.
Param coerce(const ColumnDef& column, Param value);

// SQL builders shared by every row type.
std::string select_list(const TableInfo& table, std::string_view qualifier);
std::string insert_sql(const TableInfo& table, const std::vector<bool>& included, bool returning_key);
std::string update_sql(const TableInfo& table, const Assignments& assignments, Params& params);
void append_condition(std::string& sql, Params& params, const std::optional<Condition>& condition, bool& first);
Json record_json(const TableInfo& table, const std::vector<Param>& values);
// The same where the JSON members are given as they are (a null pointer: from `values`): a
// member's value is copied, not written out and read again, and a carried text stays carried.
Json record_json(const TableInfo& table, const std::vector<Param>& values, const std::vector<const Json*>& json_members);
// A stored JSON text carried unread (json/stored_text.hpp); text that is not JSON is logged
// (table, key, column) and kept as a string, as from_cell keeps it.
Json carried_json(const TableInfo& table, size_t column, const CellView& key, std::string_view stored);
// The key as a value of the key column; none when it cannot be one (text that is no UUID for a
// UUID key, text that is no number for an integer key): such a key matches no row.
std::optional<Param> key_param(const TableInfo& table, const Key& key);

struct JoinSpec {
  const TableInfo* table = nullptr;
  std::string alias;
  std::string on;
  Params params;
  bool left = false;
};

struct QuerySpec {
  std::string alias;  // empty: the table's own name
  std::vector<JoinSpec> joins;
  std::vector<Where> where;
  std::string order_by;
  std::optional<long long> limit;
  std::optional<long long> offset;
};

// SELECT <columns of base> ... or SELECT COUNT(*) ...
std::string build_select(const TableInfo& base, const QuerySpec& query, bool count, Params& params);

}  // namespace detail

// ----- declaring a table --------------------------------------------------------------------

template <class Row>
class TableBuilder {
 public:
  TableBuilder(std::string name, OwnerRule rule) {
    def_.schema.name = std::move(name);
    def_.owner_rule = rule;
    def_.qualifier = quote_identifier(def_.schema.name);
  }

  // A column bound to a member. Nullability follows the member: std::optional and Json members
  // are nullable, others are NOT NULL (override with nullable() / not_null()).
  template <class M>
  TableBuilder& column(std::string name, M Row::*member, ColumnType type) {
    ColumnDef c;
    c.name = std::move(name);
    c.type = type;
    c.nullable = detail::is_optional<M>::value || std::is_same_v<M, Json>;
    def_.schema.columns.push_back(std::move(c));
    std::function<void(Row&, Json&&)> put_json;
    std::function<const Json&(const Row&)> json_of;
    if constexpr (std::is_same_v<M, Json>) {
      put_json = [member](Row& row, Json&& value) { row.*member = std::move(value); };
      json_of = [member](const Row& row) -> const Json& { return row.*member; };
    }
    def_.access.push_back(ColumnAccess<Row>{
        [member, type](const Row& row) { return detail::to_param(row.*member, type); },
        [member, type](Row& row, const Cell& cell) { detail::from_cell(row.*member, cell, type); },
        std::move(put_json), std::move(json_of)});
    return *this;
  }

  // The owner column every owned table has: owner_id UUID, nullable, indexed, foreign key to
  // user.id with ON DELETE CASCADE, hidden.
  TableBuilder& owner_column(std::optional<std::string> Row::*member) {
    column("owner_id", member, ColumnType::uuid).index().references("user", "id").hidden();
    return *this;
  }

  TableBuilder& length(int n) { return edit([&](ColumnDef& c) { c.length = n; }); }
  TableBuilder& nullable() { return edit([](ColumnDef& c) { c.nullable = true; }); }
  TableBuilder& not_null() { return edit([](ColumnDef& c) { c.nullable = false; }); }
  TableBuilder& primary_key() {
    def_.primary_key = static_cast<int>(def_.schema.columns.size()) - 1;
    return edit([](ColumnDef& c) { c.primary_key = true; c.nullable = false; });
  }
  TableBuilder& autoincrement() { return edit([](ColumnDef& c) { c.autoincrement = true; }); }
  TableBuilder& unique() { return edit([](ColumnDef& c) { c.unique = true; }); }
  TableBuilder& index() { return edit([](ColumnDef& c) { c.index = true; }); }
  TableBuilder& unique_index() { return edit([](ColumnDef& c) { c.index = true; c.unique_index = true; }); }
  TableBuilder& references(std::string table, std::string column, std::string on_delete = "CASCADE") {
    return edit([&](ColumnDef& c) { c.foreign_key = ForeignKey{table, column, on_delete}; });
  }
  TableBuilder& server_default(bool v) {
    return edit([&](ColumnDef& c) { c.server_default = {ServerDefault::Kind::boolean, v ? 1 : 0, {}}; });
  }
  TableBuilder& server_default(long long v) {
    return edit([&](ColumnDef& c) { c.server_default = {ServerDefault::Kind::integer, v, {}}; });
  }
  TableBuilder& server_default(std::string v) {
    return edit([&](ColumnDef& c) { c.server_default = {ServerDefault::Kind::text, 0, v}; });
  }
  TableBuilder& check(std::string name, std::string expression) {
    return edit([&](ColumnDef& c) { c.check = CheckConstraint{name, expression}; });
  }
  TableBuilder& hidden() { return edit([](ColumnDef& c) { c.hidden = true; }); }
  TableBuilder& on_update_now() { return edit([](ColumnDef& c) { c.on_update_now = true; }); }
  TableBuilder& stored_last() { return edit([](ColumnDef& c) { c.stored_last = true; }); }
  // An index ix_<table>_<column>_<column>... over the named columns, in that order.
  TableBuilder& index_on(std::vector<std::string> columns) {
    std::string name = "ix_" + def_.schema.name;
    for (const auto& c : columns) name += "_" + c;
    def_.schema.indexes.push_back(TableIndex{std::move(name), std::move(columns)});
    return *this;
  }

  // A unique index uq_<table>_<column>... over the named columns: one row per value.
  TableBuilder& unique_on(std::vector<std::string> columns) {
    std::string name = "uq_" + def_.schema.name;
    for (const auto& c : columns) name += "_" + c;
    def_.schema.indexes.push_back(TableIndex{std::move(name), std::move(columns), true});
    return *this;
  }

  TableDef<Row> build() { return std::move(def_); }

 private:
  template <class F>
  TableBuilder& edit(F f) {
    f(def_.schema.columns.back());
    return *this;
  }
  TableDef<Row> def_;
};

template <class Row>
concept TableRow = requires {
  { Row::table() } -> std::convertible_to<const TableDef<Row>&>;
  { Row::owner_rule } -> std::convertible_to<OwnerRule>;
};

template <class Row>
concept OwnedRow = TableRow<Row> && Row::owner_rule != OwnerRule::shared &&
                   requires(Row r) { r.owner_id = std::optional<std::string>(); };

template <class Row>
concept SharedRow = TableRow<Row> && Row::owner_rule == OwnerRule::shared;

// ----- rows to and from the database ----------------------------------------------------------

template <TableRow Row>
Row row_from_cells(const Cells& cells) {
  const auto& def = Row::table();
  Row row{};
  for (size_t i = 0; i < def.access.size(); ++i) def.access[i].set(row, cells[i]);
  return row;
}

template <TableRow Row>
std::vector<Row> rows_from_cells(const std::vector<Cells>& rows) {
  std::vector<Row> out;
  out.reserve(rows.size());
  for (const auto& cells : rows) out.push_back(row_from_cells<Row>(cells));
  return out;
}

template <TableRow Row>
std::vector<Param> row_values(const Row& row) {
  const auto& def = Row::table();
  std::vector<Param> values;
  values.reserve(def.access.size());
  for (const auto& a : def.access) values.push_back(a.get(row));
  return values;
}

// The record's JSON output: every column but the hidden ones, in column order; UUIDs hyphenated,
// timestamps as ISO 8601 UTC with "Z".
template <TableRow Row>
Json to_json(const Row& row) {
  const auto& def = Row::table();
  std::vector<Param> values;
  std::vector<const Json*> json_members(def.access.size(), nullptr);
  values.reserve(def.access.size());
  for (size_t i = 0; i < def.access.size(); ++i) {
    if (def.schema.columns[i].hidden) {
      values.emplace_back();
    } else if (def.access[i].json_of) {
      json_members[i] = &def.access[i].json_of(row);
      values.emplace_back();
    } else {
      values.push_back(def.access[i].get(row));
    }
  }
  return detail::record_json(def, values, json_members);
}

// ----- queries --------------------------------------------------------------------------------

template <TableRow Row>
class Query {
 public:
  Query() = default;
  // `alias` names the base table in conditions (unquoted; it is quoted here).
  explicit Query(std::string alias) { spec_.alias = std::move(alias); }

  // Joins another table of the model; its owner filter is added to the ON condition.
  template <TableRow Other>
  Query& join(std::string alias, std::string on, Params params = {}) {
    spec_.joins.push_back({&static_cast<const TableInfo&>(Other::table()), std::move(alias), std::move(on),
                           std::move(params), false});
    return *this;
  }
  template <TableRow Other>
  Query& left_join(std::string alias, std::string on, Params params = {}) {
    spec_.joins.push_back({&static_cast<const TableInfo&>(Other::table()), std::move(alias), std::move(on),
                           std::move(params), true});
    return *this;
  }
  Query& where(std::string condition, Params params = {}) {
    spec_.where.push_back({std::move(condition), std::move(params)});
    return *this;
  }
  // base.column = value, with the value converted for the column's type.
  Query& where_eq(std::string_view column, Param value) {
    const auto& def = Row::table();
    const auto& c = def.schema.columns[def.column_index(column)];
    spec_.where.push_back({qualifier() + "." + quote_identifier(column) + " = ?", {detail::coerce(c, std::move(value))}});
    return *this;
  }
  Query& order_by(std::string order) {
    spec_.order_by = std::move(order);
    return *this;
  }
  Query& limit(long long n) {
    spec_.limit = n;
    return *this;
  }
  Query& offset(long long n) {
    spec_.offset = n;
    return *this;
  }

  std::vector<Row> all(DbSession& session) const {
    Params params;
    const std::string sql = detail::build_select(Row::table(), spec_, false, params);
    return rows_from_cells<Row>(session.select(sql, params, Row::table().access.size()));
  }
  std::optional<Row> first(DbSession& session) const {
    Query copy = *this;
    copy.spec_.limit = 1;
    auto rows = copy.all(session);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
  }
  long long count(DbSession& session) const {
    Params params;
    const std::string sql = detail::build_select(Row::table(), spec_, true, params);
    const Cell value = session.select_value(sql, params);
    return value ? std::stoll(*value) : 0;
  }

 private:
  std::string qualifier() const {
    return spec_.alias.empty() ? Row::table().qualifier : quote_identifier(spec_.alias);
  }
  detail::QuerySpec spec_;
};

// ----- table operations -----------------------------------------------------------------------

template <TableRow Row>
class Table {
 public:
  static const TableDef<Row>& def() { return Row::table(); }

  // Inserts the row. Owned rows get the current owner (when the context has one); a key that the
  // database assigns is written back into the row. Throws IntegrityError on a constraint.
  static void insert(DbSession& session, Row& row) {
    if constexpr (OwnedRow<Row>) {
      if (auto owner = get_current_owner_id()) row.owner_id = std::move(owner);
    }
    const auto& d = def();
    std::vector<Param> values = row_values(row);
    std::vector<bool> included(values.size(), true);
    bool returning = false;
    if (d.primary_key >= 0 && d.schema.columns[d.primary_key].autoincrement && values[d.primary_key].is_null()) {
      included[d.primary_key] = false;
      returning = true;
    }
    Params params;
    for (size_t i = 0; i < values.size(); ++i)
      if (included[i]) params.push_back(std::move(values[i]));
    const std::string sql = detail::insert_sql(d, included, returning);
    if (returning) {
      const Cell key = session.select_value(sql, params);
      d.access[d.primary_key].set(row, key);
    } else {
      session.execute(sql, params);
    }
  }

  // The row with this key, if the current owner may read it.
  static std::optional<Row> get(DbSession& session, const Key& key) {
    const auto p = detail::key_param(def(), key);
    if (!p) return std::nullopt;
    const auto& d = def();
    return Query<Row>().where(d.qualifier + "." + quote_identifier(d.schema.columns[d.primary_key].name) + " = ?",
                              {*p})
        .first(session);
  }

  static Query<Row> query() { return Query<Row>(); }
  static std::vector<Row> list(DbSession& session) { return Query<Row>().all(session); }

  // Writes every column of a row read earlier (the owner column excepted), setting its
  // "on update" timestamps to now. For owned rows the row's own owner is the condition, and in
  // a context with an owner only that owner's rows are written. False when no row was written.
  static bool save(DbSession& session, Row& row) {
    const auto& d = def();
    touch(row);
    std::vector<Param> values = row_values(row);
    Assignments assignments;
    for (size_t i = 0; i < values.size(); ++i) {
      if (static_cast<int>(i) == d.primary_key || d.schema.columns[i].name == "owner_id") continue;
      assignments.emplace_back(d.schema.columns[i].name, values[i]);
    }
    std::optional<Condition> owner;
    if constexpr (OwnedRow<Row>) {
      const auto current = get_current_owner_id();
      if (current && (!row.owner_id || parse_uuid(*row.owner_id) != parse_uuid(*current))) return false;
      owner = OwnerCondition::exactly(row.owner_id).sql(d.qualifier);
    }
    return run_update(session, {key_condition(values[d.primary_key])}, owner, assignments, false) > 0;
  }

  // UPDATE ... SET <assignments> WHERE key = ? AND <owner condition>; rows changed. The
  // "on update" timestamps are set to now unless assigned.
  static long long update_owned(DbSession& session, const Key& key, const OwnerCondition& owner,
                                const Assignments& assignments)
    requires OwnedRow<Row>
  {
    const auto k = key_condition(key);
    return k ? run_update(session, {*k}, owner.sql(def().qualifier), assignments, true) : 0;
  }
  static long long update_where(DbSession& session, const OwnerCondition& owner, const Where& where,
                                const Assignments& assignments)
    requires OwnedRow<Row>
  {
    return run_update(session, {where}, owner.sql(def().qualifier), assignments, true);
  }

  static long long delete_owned(DbSession& session, const Key& key, const OwnerCondition& owner)
    requires OwnedRow<Row>
  {
    const auto k = key_condition(key);
    return k ? run_delete(session, {*k}, owner.sql(def().qualifier)) : 0;
  }
  static long long delete_where(DbSession& session, const OwnerCondition& owner, const Where& where)
    requires OwnedRow<Row>
  {
    return run_delete(session, {where}, owner.sql(def().qualifier));
  }

  // Shared tables only.
  static long long update(DbSession& session, const Key& key, const Assignments& assignments)
    requires SharedRow<Row>
  {
    const auto k = key_condition(key);
    return k ? run_update(session, {*k}, std::nullopt, assignments, true) : 0;
  }
  static long long update_where(DbSession& session, const Where& where, const Assignments& assignments)
    requires SharedRow<Row>
  {
    return run_update(session, {where}, std::nullopt, assignments, true);
  }
  static long long remove(DbSession& session, const Key& key)
    requires SharedRow<Row>
  {
    const auto k = key_condition(key);
    return k ? run_delete(session, {*k}, std::nullopt) : 0;
  }
  static long long delete_where(DbSession& session, const Where& where)
    requires SharedRow<Row>
  {
    return run_delete(session, {where}, std::nullopt);
  }

 private:
  static std::optional<Where> key_condition(const Key& key) {
    const auto& d = def();
    auto p = detail::key_param(d, key);
    if (!p) return std::nullopt;
    return Where{d.qualifier + "." + quote_identifier(d.schema.columns[d.primary_key].name) + " = ?", {std::move(*p)}};
  }
  static Where key_condition(const Param& key) {
    const auto& d = def();
    const auto& c = d.schema.columns[d.primary_key];
    return {d.qualifier + "." + quote_identifier(c.name) + " = ?", {detail::coerce(c, key)}};
  }

  static void touch(Row& row) {
    const auto& d = def();
    const Cell now = format_sql_timestamp(get_current_utc_datetime());
    for (size_t i = 0; i < d.schema.columns.size(); ++i)
      if (d.schema.columns[i].on_update_now) d.access[i].set(row, now);
  }

  static long long run_update(DbSession& session, const std::vector<Where>& where,
                              const std::optional<Condition>& owner, Assignments assignments, bool add_now) {
    const auto& d = def();
    if (add_now) {
      for (const auto& c : d.schema.columns) {
        if (!c.on_update_now) continue;
        bool given = false;
        for (const auto& a : assignments) given = given || a.first == c.name;
        if (!given) assignments.emplace_back(c.name, Param(get_current_utc_datetime()));
      }
    }
    Params params;
    std::string sql = detail::update_sql(d, assignments, params);
    bool first = true;
    for (const auto& w : where)
      if (!w.condition.empty()) detail::append_condition(sql, params, Condition{w.condition, w.params}, first);
    detail::append_condition(sql, params, owner, first);
    return session.execute(sql, params);
  }

  static long long run_delete(DbSession& session, const std::vector<Where>& where,
                              const std::optional<Condition>& owner) {
    Params params;
    std::string sql = "DELETE FROM " + def().qualifier;
    bool first = true;
    for (const auto& w : where)
      if (!w.condition.empty()) detail::append_condition(sql, params, Condition{w.condition, w.params}, first);
    detail::append_condition(sql, params, owner, first);
    return session.execute(sql, params);
  }
};

}  // namespace qv::core::db
