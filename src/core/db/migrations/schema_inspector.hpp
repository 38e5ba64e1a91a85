#pragma once
// What the live database holds: tables, their columns and column types, on SQLite and
// PostgreSQL (the current schema). Used by the start-up repairs, the migration scripts and
// table creation; it reads, never writes. Answers are cached until invalidate() (which whoever
// changes the schema through this inspector's session calls).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/session.hpp"

namespace qv::core::db::migrations {

struct LiveColumn {
  std::string name;
  std::string type;  // as the database reports it: "CHAR(32)", "uuid", "character varying", ...
  bool nullable = true;
  bool is_uuid = false;  // a UUID type, or a type that reads "char(32)" / "uuid" without blanks
};

class SchemaInspector {
 public:
  explicit SchemaInspector(DbSession& session) : session_(session) {}

  std::vector<std::string> tables();
  bool has_table(std::string_view table);
  std::vector<LiveColumn> columns(std::string_view table);
  std::optional<LiveColumn> column(std::string_view table, std::string_view name);
  bool has_column(std::string_view table, std::string_view name);
  bool has_index(std::string_view index);
  void invalidate();

  DbSession& session() { return session_; }

 private:
  const std::vector<LiveColumn>& cached_columns(std::string_view table);

  DbSession& session_;
  std::optional<std::vector<std::string>> tables_;
  std::map<std::string, std::vector<LiveColumn>, std::less<>> columns_;
};

// The type text in lower case without blanks is "char(32)" or "uuid".
bool type_text_is_uuid(std::string_view type);

}  // namespace qv::core::db::migrations
