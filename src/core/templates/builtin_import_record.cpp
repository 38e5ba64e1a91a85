#include "core/templates/builtin_import_record.hpp"

#include <algorithm>
#include <vector>

#include "core/db/models/settings_models.hpp"
#include "core/db/table.hpp"
#include "util/build_identity.hpp"
#include "util/crypto.hpp"
#include "util/file_bytes.hpp"

namespace qv::core::builtin_import {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view KEY_PREFIX = "builtin_template_import:";
// Changes whenever what the digests cover changes, so records of an older form never match.
constexpr std::string_view FORMAT = "builtin-template-import/1";

// Length-prefixed, so that no two different sequences of parts give the same text.
void add_part(std::string& out, std::string_view part) {
  out += std::to_string(part.size());
  out += ':';
  out += part;
}

}  // namespace

std::string tree_digest(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return util::crypto::sha256_hex("absent");
  std::vector<std::pair<std::string, fs::path>> entries;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
    entries.emplace_back(fs::relative(it->path(), dir).generic_string(), it->path());
  std::sort(entries.begin(), entries.end());
  std::string parts;
  for (const auto& [name, path] : entries) {
    add_part(parts, name);
    // A recursive copy follows links: what counts is what the path reads as.
    if (fs::is_directory(path, ec)) {
      add_part(parts, "dir");
    } else if (fs::is_regular_file(path, ec)) {
      add_part(parts, "file");
      add_part(parts, util::file_bytes(path));
    } else {
      add_part(parts, "other");
    }
  }
  return util::crypto::sha256_hex(parts);
}

std::string source_digest(const fs::path& folder, const std::string& static_digest) {
  const std::string& code = util::loaded_code_identity();
  if (code.empty()) return {};
  std::string parts;
  add_part(parts, FORMAT);
  add_part(parts, code);
  add_part(parts, util::file_bytes(folder / "template.json"));
  add_part(parts, static_digest);
  return util::crypto::sha256_hex(parts);
}

std::optional<std::string> stored_row_digest(db::DbSession& session, const std::string& id) {
  static constexpr size_t columns = 9;
  auto cells = session.select_one(
      "SELECT \"name\", \"description\", \"raw_layouts\", \"components\", \"merged_components\", \"layouts\", "
      "\"theme\", \"assets\", \"is_default\" FROM \"template_v2\" WHERE \"id\" = ?",
      {db::Param(id)}, columns);
  if (!cells) return std::nullopt;
  std::string parts;
  add_part(parts, FORMAT);
  for (const auto& cell : *cells) {
    if (cell) {
      add_part(parts, "v");
      add_part(parts, *cell);
    } else {
      add_part(parts, "null");
    }
  }
  return util::crypto::sha256_hex(parts);
}

std::optional<ImportRecord> load(db::DbSession& session, const std::string& folder_name) {
  auto row = db::Query<db::KeyValueSqlModel>()
                 .where_eq("key", db::Param(std::string(KEY_PREFIX) + folder_name))
                 .order_by("\"keyvaluesqlmodel\".\"id\"")
                 .first(session);
  if (!row || !row->value.is_object()) return std::nullopt;
  const Json& v = row->value;
  for (const char* k : {"id", "source", "row"})
    if (!v.contains(k) || !v[k].is_string()) return std::nullopt;
  return ImportRecord{v["id"].get<std::string>(), v["source"].get<std::string>(), v["row"].get<std::string>()};
}

void save(db::DbSession& session, const std::string& folder_name, const ImportRecord& record) {
  const std::string key = std::string(KEY_PREFIX) + folder_name;
  db::Table<db::KeyValueSqlModel>::delete_where(session, db::Where{"\"keyvaluesqlmodel\".\"key\" = ?", {key}});
  db::KeyValueSqlModel row;
  row.key = key;
  row.value = Json{{"id", record.id}, {"source", record.source}, {"row", record.row}};
  db::Table<db::KeyValueSqlModel>::insert(session, row);
}

void forget_all_but(db::DbSession& session, const std::set<std::string>& folder_names) {
  // LIKE's "_" matches any character: the prefix is checked again below.
  const auto rows = session.select("SELECT \"key\" FROM \"keyvaluesqlmodel\" WHERE \"key\" LIKE ?",
                                   {db::Param(std::string(KEY_PREFIX) + "%")}, 1);
  for (const auto& cells : rows) {
    if (!cells[0] || !cells[0]->starts_with(KEY_PREFIX)) continue;
    if (folder_names.count(cells[0]->substr(KEY_PREFIX.size()))) continue;
    db::Table<db::KeyValueSqlModel>::delete_where(session, db::Where{"\"keyvaluesqlmodel\".\"key\" = ?", {*cells[0]}});
  }
}

}  // namespace qv::core::builtin_import
