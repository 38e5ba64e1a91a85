/*
 * Finds the URL of a packaged font by its name. The JSON catalog is read into entries keyed by
 * normalised, case-folded family name, and a lookup sends the requested name through the same
 * family_key, so both sides must keep using it. The catalog is loaded on first use and then kept
 * for the whole process.
 */
#include "assets/fonts/static_font_catalog.hpp"

#include <spdlog/spdlog.h>

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "assets/fonts/font_family_names.hpp"
#include "json/json_fwd.hpp"
#include "core/app_data/installation_paths.hpp"
#include "util/utf8.hpp"
#include "json/parse.hpp"

namespace qv::assets {
namespace {

std::string family_key(std::string_view name) { return casefold_font_name(normalize_font_family_name(name)); }

// A missing or null value reads as empty text, and a value that is not a string is used in its
// JSON form, so the number 12 becomes "12".
std::string text_of(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || it->is_null()) return "";
  return util::utf8::strip(it->is_string() ? it->get<std::string>() : it->dump());
}

}  // namespace

std::filesystem::path STATIC_FONT_CATALOG_PATH() { return core::installation_assets_root() / "fonts.json"; }

StaticFontCatalog load_static_font_catalog(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Font catalog not found: " + path.string());
  Json data;
  try {
    data = qv::json::parse(in);
  } catch (const Json::exception& e) {
    throw std::runtime_error("Font catalog is not valid JSON: " + std::string(e.what()));
  }
  if (!data.is_array()) throw std::runtime_error("Font catalog is not a JSON array: " + path.string());
  StaticFontCatalog catalog;
  for (const auto& entry : data) {
    // Unusable entries are skipped one by one, whereas a file that is no JSON array fails as a
    // whole.
    if (!entry.is_object()) continue;
    std::string name = text_of(entry, "font_name");
    std::string url = text_of(entry, "font_url");
    if (name.empty() || url.empty()) continue;
    std::string key = family_key(name);
    if (key.empty()) continue;
    // When two entries have the same key, the later one replaces the earlier.
    catalog[std::move(key)] = StaticFontEntry{std::move(name), std::move(url)};
  }
  return catalog;
}

const StaticFontCatalog& get_static_font_catalog() {
  static std::mutex mutex;
  static std::optional<StaticFontCatalog> catalog;
  std::lock_guard lock(mutex);
  // A load that throws leaves the catalog unset, so the next call tries again. Once set it is
  // never replaced, which keeps the returned reference valid after the lock is released.
  if (!catalog) catalog = load_static_font_catalog(STATIC_FONT_CATALOG_PATH());
  return *catalog;
}

std::optional<std::string> find_static_font_url(const StaticFontCatalog& catalog, std::string_view font_name) {
  auto it = catalog.find(family_key(font_name));
  if (it == catalog.end()) return std::nullopt;
  return it->second.font_url;
}

std::optional<std::string> get_static_font_url(std::string_view font_name) {
  return find_static_font_url(get_static_font_catalog(), font_name);
}

std::optional<std::string> static_font_url_or_none(std::string_view font_name) {
  try {
    return get_static_font_url(font_name);
  } catch (const std::exception& e) {
    // Every failing lookup gives none, but only the first in the process writes a warning, which
    // keeps repeated lookups from filling the log.
    static std::once_flag warned;
    std::call_once(warned, [&] { spdlog::warn("The packaged font catalog cannot be read: {}", e.what()); });
    return std::nullopt;
  }
}

}  // namespace qv::assets
