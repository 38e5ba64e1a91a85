/*
 * Computes the SHA-256 digests that show whether a template folder, its code or its stored row has
 * changed, and keeps them in a JSON file keyed by folder name. The digests of trees, sources and
 * rows gather length-prefixed parts in one string and hash it once. A tree digest is itself a part
 * of the source digest, so a changed static file changes both.
 */
#include "core/templates/builtin_import_record.hpp"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/db/param.hpp"
#include "util/build_identity.hpp"
#include "util/crypto.hpp"
#include "util/file_bytes.hpp"
#include "json/parse.hpp"

namespace qv::core::builtin_import {

namespace fs = std::filesystem;

namespace {

// Changes whenever what the digests cover changes, so records of an older form never match.
constexpr std::string_view FORMAT = "builtin-template-import/1";

// Length-prefixed, so that no two different sequences of parts give the same text.
void add_part(std::string& out, std::string_view part) {
  // The parts "ab" and "c" give "2:ab1:c" while "a" and "bc" give "1:a2:bc"; joined without
  // lengths, both would be "abc".
  out += std::to_string(part.size());
  out += ':';
  out += part;
}

}  // namespace

std::string tree_digest(const fs::path& dir) {
  std::error_code ec;
  // This text has no length prefix, so a missing folder hashes differently from an empty one,
  // which adds no parts.
  if (!fs::is_directory(dir, ec)) return util::crypto::sha256_hex("absent");
  std::vector<std::pair<std::string, fs::path>> entries;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
    entries.emplace_back(fs::relative(it->path(), dir).generic_string(), it->path());
  // Directory iteration has no fixed order; without the sort, the same tree could give different
  // digests.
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
  // Must equal the number of columns in the SELECT below. Their order counts too, since the cells
  // are hashed in sequence.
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
      // The marker keeps SQL NULL apart from text: a cell holding the text "null" adds
      // "1:v4:null", a NULL cell adds "4:null".
      add_part(parts, "v");
      add_part(parts, *cell);
    } else {
      add_part(parts, "null");
    }
  }
  return util::crypto::sha256_hex(parts);
}

ImportRecords load(const fs::path& file) {
  ImportRecords records;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return records;
  Json data;
  try {
    data = qv::json::parse(util::file_bytes(file));
  } catch (const std::exception&) {
    return records;  // a damaged record only costs a full import
  }
  if (!data.is_object()) return records;
  for (const auto& [folder, v] : data.items()) {
    if (!v.is_object()) continue;
    bool complete = true;
    // An entry lacking one of the three strings is skipped, so its folder is treated as never
    // imported.
    for (const char* k : {"id", "source", "row"}) complete = complete && v.contains(k) && v[k].is_string();
    if (complete) records[folder] = {v["id"].get<std::string>(), v["source"].get<std::string>(), v["row"].get<std::string>()};
  }
  return records;
}

void save(const fs::path& file, const ImportRecords& records) {
  Json data = Json::object();
  for (const auto& [folder, r] : records) data[folder] = Json{{"id", r.id}, {"source", r.source}, {"row", r.row}};
  const fs::path temporary = file.string() + ".new";
  {
    // The block closes the stream before the rename, and the flush brings a write error to light
    // while the old file is still in place.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << data.dump();
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, file);
}

}  // namespace qv::core::builtin_import
