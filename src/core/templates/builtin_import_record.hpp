#pragma once
// What the import of one built-in template folder was made from and what it left behind, kept
// in the key-value table beside the rows. A start whose folder, code, row and copied files all
// still match what the last import recorded has nothing to redo for that folder.
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "core/db/session.hpp"

namespace qv::core::builtin_import {

// Digest of a folder tree: every entry's relative path and kind and every file's content, as a
// recursive copy reproduces them; a fixed value when the folder does not exist.
std::string tree_digest(const std::filesystem::path& dir);

// Digest of everything a folder's row is derived from: the code of this build, the bytes of its
// template.json and its static tree (given as `static_digest`). Empty when this build's code
// cannot be identified: then nothing is ever skipped.
std::string source_digest(const std::filesystem::path& folder, const std::string& static_digest);

// Digest of the columns the import writes in the template row `id` (whoever owns it), as stored;
// none when there is no such row.
std::optional<std::string> stored_row_digest(db::DbSession& session, const std::string& id);

struct ImportRecord {
  std::string id;      // the template id the folder was imported as
  std::string source;  // source_digest() at that import
  std::string row;     // stored_row_digest() right after it
};

std::optional<ImportRecord> load(db::DbSession& session, const std::string& folder_name);
void save(db::DbSession& session, const std::string& folder_name, const ImportRecord& record);
// Drops the records of folders not in `folder_names` (folders removed from the installation).
void forget_all_but(db::DbSession& session, const std::set<std::string>& folder_names);

}  // namespace qv::core::builtin_import
