/*
 * Works out where the memory store's folder, vector index and history file lie, from settings read
 * at each call. The index and the history file fall back to places inside the folder, so moving
 * the folder moves both unless they have settings of their own.
 */
#include "core/app_data/memory_store_location.hpp"

#include <optional>
#include <string>

#include "core/app_data/app_data_paths.hpp"
#include "core/settings/settings.hpp"
#include "util/utf8.hpp"

namespace qv::core {

namespace fs = std::filesystem;

namespace {

// A blank setting counts as unset.
std::optional<fs::path> trimmed_setting(std::string_view name) {
  auto value = settings::get(name);
  if (!value) return std::nullopt;
  std::string trimmed = util::utf8::strip(*value);
  if (trimmed.empty()) return std::nullopt;
  return fs::path(trimmed);
}

}  // namespace

fs::path memory_store_directory() {
  if (auto dir = trimmed_setting("MEM0_DIR")) return *dir;
  auto data = trimmed_setting("APP_DATA_DIRECTORY");
  // With APP_DATA_DIRECTORY set to /data this gives /data/mem0.
  return data.value_or(fs::path(DEFAULT_APP_DATA_ROOT)) / "mem0";
}

fs::path memory_vector_index_path() { return trimmed_setting("MEM0_QDRANT_PATH").value_or(memory_store_directory() / "qdrant"); }

fs::path memory_history_file_path() {
  return trimmed_setting("MEM0_HISTORY_DB_PATH").value_or(memory_store_directory() / "history.db");
}

}  // namespace qv::core
