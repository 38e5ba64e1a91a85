#pragma once
// A comparable description of a live schema: per table, its columns (name, type, nullability,
// primary key) and its foreign keys with their ON DELETE rule.
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "core/db/session.hpp"

namespace qv::test {

struct LiveColumnInfo {
  std::string type;
  bool nullable = true;
  bool primary_key = false;
  bool operator==(const LiveColumnInfo&) const = default;
};

struct LiveForeignKey {
  std::string column, ref_table, ref_column, on_delete;
  auto operator<=>(const LiveForeignKey&) const = default;
};

struct LiveTable {
  std::map<std::string, LiveColumnInfo> columns;
  std::set<LiveForeignKey> foreign_keys;
  bool operator==(const LiveTable&) const = default;
};

using SchemaSummary = std::map<std::string, LiveTable>;

SchemaSummary summarize_schema(core::db::DbSession& session);
std::string describe(const SchemaSummary& schema);

}  // namespace qv::test
