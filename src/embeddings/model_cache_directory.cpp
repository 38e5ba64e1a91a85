/*
 * Works the folder out from the settings on each call; it neither remembers the answer nor creates
 * the folder.
 */
#include "embeddings/model_cache_directory.hpp"

#include "core/settings/settings.hpp"
#include "util/utf8.hpp"

namespace qv::embeddings {

namespace fs = std::filesystem;

fs::path model_cache_directory() {
  if (auto configured = core::settings::get("QUORVALEN_FASTEMBED_ICON_CACHE_DIR")) {
    const std::string trimmed = util::utf8::strip(*configured);
    // A value of only blanks counts as unset and falls through to the next setting.
    if (!trimmed.empty()) return fs::absolute(trimmed);
  }
  std::string base;
  if (auto data = core::settings::get("APP_DATA_DIRECTORY")) base = util::utf8::strip(*data);
  return fs::absolute((base.empty() ? fs::current_path() : fs::path(base)) / "fastembed_cache");
}

}  // namespace qv::embeddings
