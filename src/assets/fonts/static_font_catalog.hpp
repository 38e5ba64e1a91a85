#pragma once
// The packaged font catalog (assets/fonts.json of the installation): family -> font file URL.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qv::assets {

struct StaticFontEntry {
  std::string font_name;
  std::string font_url;
};

// Keyed by the case-folded normalised family name.
using StaticFontCatalog = std::map<std::string, StaticFontEntry>;

std::filesystem::path STATIC_FONT_CATALOG_PATH();  // <installation>/assets/fonts.json

// Reads a catalog file: a JSON array of {"font_name", "font_url"}; entries with an empty name,
// URL or key are skipped, a later entry of the same family replaces an earlier one. Throws
// std::runtime_error for a missing or malformed file.
StaticFontCatalog load_static_font_catalog(const std::filesystem::path& path);

// The installation's catalog, read on first success and kept for the process; a failure is
// thrown to the caller and the next call tries again.
const StaticFontCatalog& get_static_font_catalog();

// The catalog URL of the family of `font_name`, if the catalog has it.
std::optional<std::string> get_static_font_url(std::string_view font_name);
// The same, with an unreadable catalog counted as knowing no family (logged once per process):
// for callers that list what is available and carry on without the catalog.
std::optional<std::string> static_font_url_or_none(std::string_view font_name);
std::optional<std::string> find_static_font_url(const StaticFontCatalog& catalog, std::string_view font_name);

}  // namespace qv::assets
