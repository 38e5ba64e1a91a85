/*
 * Compares the typefaces a deck uses with the fonts embedded in it and with the static font
 * catalog. Usage is read from the deck first; the embedded fonts are then extracted and matched by
 * typeface, and whatever they don't cover is looked up in the catalog by family. Results are
 * tracked per family and variant, so one family can appear both as embedded and as a catalog or
 * unavailable font.
 */
#include "assets/pptx/pptx_font_availability.hpp"

#include <spdlog/spdlog.h>

#include <map>
#include <set>

#include "archive/zip_package.hpp"
#include "assets/fonts/font_family_names.hpp"
#include "assets/fonts/font_file_reader.hpp"
#include "assets/fonts/font_variants.hpp"
#include "assets/fonts/font_weights.hpp"
#include "assets/fonts/static_font_catalog.hpp"
#include "assets/pptx/pptx_font_usage.hpp"
#include "core/settings/zip_limit_settings.hpp"

namespace qv::assets {

namespace fs = std::filesystem;

namespace {

// Walks FONT_VARIANTS rather than the set, which gives its order instead of the alphabetical one
// and drops names it does not list.
std::vector<std::string> canonical_variants(const std::set<std::string>& variants) {
  std::vector<std::string> out;
  for (auto v : FONT_VARIANTS)
    if (variants.count(std::string(v))) out.emplace_back(v);
  return out;
}

// Takes the usage as an argument so that a caller who already has it need not scan the deck twice.
RawFontsAndEmbedded extract_with_used(const fs::path& deck, const fs::path& folder, const UsedFontVariants& used) {
  RawFontsAndEmbedded out;
  out.used_typefaces = used.typefaces();
  if (out.used_typefaces.empty()) return out;
  archive::ZipPackage package(deck, core::settings::zip_limits());
  for (const auto& entry : package.entries()) {
    if (!entry.name.starts_with("ppt/fonts/") || !entry.name.ends_with(".fntdata")) continue;
    try {
      // A name that would leave the folder is not extracted (EntryNameOutside, logged below).
      const fs::path target = package.extract_under(entry, folder);
      // The details are read before either list grows: if that throws, neither gets an entry and
      // the two stay parallel.
      out.embedded_details.push_back(get_font_details(target));
      out.embedded_paths.push_back(target);
    } catch (const archive::PackageRefused&) {
      // Must stand before the std::exception handler, which could otherwise swallow a refusal of
      // the whole package as one bad font.
      throw;
    } catch (const archive::ZipEntryCorrupted&) {
      spdlog::warn("Skipping corrupted embedded font: {}", entry.name);
    } catch (const std::exception& e) {
      spdlog::warn("Failed to parse embedded font {}: {}", entry.name, e.what());
    }
  }
  return out;
}

}  // namespace

RawFontsAndEmbedded extract_raw_fonts_and_embedded_details(const fs::path& deck, const fs::path& folder) {
  return extract_with_used(deck, folder, extract_used_font_variants_from_pptx(deck));
}

FontAvailabilityLists get_available_and_unavailable_fonts_for_pptx(const fs::path& deck, const fs::path& folder) {
  FontAvailabilityLists lists;
  const UsedFontVariants used = extract_used_font_variants_from_pptx(deck);
  const RawFontsAndEmbedded raw = extract_with_used(deck, folder, used);
  if (raw.used_typefaces.empty()) return lists;

  using Key = std::pair<std::string, std::string>;  // (family, variant)
  std::vector<Key> requested;
  // Typefaces that normalise to the same family share keys here; for the same variant the later
  // typeface's name is kept.
  std::map<Key, std::string> embedded;  // key -> the typeface that matched an embedded font
  for (const auto& typeface : raw.used_typefaces) {
    const std::string family = normalize_font_family_name(typeface);
    if (family.empty()) continue;
    const auto variants = canonical_variants(used.variants_of(typeface));
    for (const auto& v : variants) requested.emplace_back(family, v);
    // A match covers all variants used of this typeface, whichever variant the embedded file
    // holds.
    if (get_index_of_matching_font_detail_or_none(typeface, raw.embedded_details)) {
      for (const auto& v : variants) embedded[{family, v}] = typeface;
    }
  }
  std::map<std::string, std::set<std::string>> remaining;  // sorted by family
  for (const auto& key : requested)
    if (!embedded.count(key)) remaining[key.first].insert(key.second);

  // Makes one entry per variant under the deck's own typeface name, so an embedded font used in
  // two variants is listed twice. The catalog entries below use the normalised family and gather
  // its variants in one entry.
  for (const auto& [key, typeface] : embedded) {  // sorted as text: family, then variant
    lists.available.push_back({typeface, std::string(EMBEDDED_FONT_PLACEHOLDER_URL), {key.second}});
  }
  for (const auto& [family, variants] : remaining) {
    auto url = static_font_url_or_none(family);
    // The entry takes a copy of url, so url can still choose the list after this.
    FontAvailability entry{family, url, canonical_variants(variants)};
    (url ? lists.available : lists.unavailable).push_back(std::move(entry));
  }
  return lists;
}

}  // namespace qv::assets
