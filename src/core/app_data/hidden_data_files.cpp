#include "core/app_data/hidden_data_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <optional>

#include "core/app_data/memory_store_location.hpp"
#include "core/db/engine.hpp"
#include "core/temp_files/temp_file_service.hpp"
#include "core/user_config/user_config_merge.hpp"

namespace qv::core {

namespace fs = std::filesystem;

namespace {

std::optional<FileIdentity> identity_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

void add_family(HiddenDataFiles& hidden, const fs::path& file) {
  const std::string name = file.filename().string();
  if (name.empty() || name == "." || name == "..") return;
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  if (auto id = identity_of(folder)) hidden.families.push_back({*id, name});
}

void add_tree(HiddenDataFiles& hidden, const fs::path& folder) {
  if (folder.empty()) return;
  if (auto id = identity_of(folder)) hidden.trees.push_back(*id);
}

// The SQLite file the engine uses; none for PostgreSQL, an in-memory database or an address
// that cannot be used (the server then does not start anyway).
std::optional<fs::path> sqlite_database_file() {
  try {
    const auto& address = db::get_engine().address();
    if (address.dialect != db::Dialect::sqlite || address.sqlite_path.empty() || address.sqlite_path == ":memory:")
      return std::nullopt;
    return fs::path(address.sqlite_path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool begins_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  return true;
}

}  // namespace

HiddenDataFiles current_hidden_data_files() {
  HiddenDataFiles hidden;
  if (auto config = user_config_path()) add_family(hidden, fs::path(*config));
  if (auto database = sqlite_database_file()) add_family(hidden, *database);
  add_family(hidden, memory_history_file_path());
  add_tree(hidden, configured_temp_root());
  add_tree(hidden, memory_store_directory());
  add_tree(hidden, memory_vector_index_path());
  return hidden;
}

bool is_hidden_data_file(const HiddenDataFiles& hidden, const fs::path& real_path) {
  const fs::path folder = real_path.parent_path();
  const auto parent = identity_of(folder);
  if (!parent) return true;  // a file whose folder cannot be examined is not answered
  const std::string name = real_path.filename().string();
  for (const auto& family : hidden.families)
    if (family.folder == *parent && begins_with_ignoring_case(name, family.name)) return true;
  // Every folder from the file's own up to the file-system root: a hidden tree may be any of them.
  for (fs::path at = folder;; at = at.parent_path()) {
    const auto id = identity_of(at);
    if (!id) return true;
    if (std::find(hidden.trees.begin(), hidden.trees.end(), *id) != hidden.trees.end()) return true;
    if (!at.has_relative_path()) break;
  }
  return false;
}

}  // namespace qv::core
