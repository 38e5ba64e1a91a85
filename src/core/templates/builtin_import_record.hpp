#pragma once
// What the import of one built-in template folder was made from and what it left behind, kept
// in a file of the application-data folder (outside the served asset folders, and outside the
// database, whose tables hold only what users made). A start whose folder, code, row and copied files all
// still match what the last import recorded has nothing to redo for that folder.
#include <filesystem>
#include <optional>
#include <map>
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

// Records by folder name. A missing or unreadable file gives none: every folder is imported.
using ImportRecords = std::map<std::string, ImportRecord>;
ImportRecords load(const std::filesystem::path& file);
// Written whole to a temporary file that replaces `file`, so a crash leaves the old or the new.
void save(const std::filesystem::path& file, const ImportRecords& records);

}  // namespace qv::core::builtin_import
