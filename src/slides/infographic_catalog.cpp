/*
 * Serves the constexpr catalogue as JSON. The first listing or search builds a cache holding each
 * entry's JSON and a case-folded search text, and later calls copy from it. Size lookups go
 * straight to the table and touch no cache.
 */
#include "slides/infographic_catalog.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>
#include <unicode/unistr.h>

#include "util/utf8.hpp"

namespace qv::slides {

namespace {

// Full Unicode case folding, as a search box expects ("STRASSE" finds "straße").
std::string casefold(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .foldCase()
      .toUTF8String(out);
  return out;
}

// Both lists run parallel to INFOGRAPHIC_CATALOG, so one index must name the same entry in all
// three.
struct Cached {
  Json entries = Json::array();      // the catalogue as JSON, built once
  std::vector<std::string> haystack;  // per entry: type, name, category, best_for, case-folded
};

const Cached& cached() {
  // A function-local static is initialised once even when threads race; if building it throws, the
  // next call tries again.
  static const Cached c = [] {
    Cached out;
    for (const auto& e : INFOGRAPHIC_CATALOG) {
      out.entries.push_back(e.to_json());
      // Fields are joined by single spaces, so a query may cross a field boundary: "bar metric"
      // finds progress_bar.
      out.haystack.push_back(casefold(std::string(e.type) + " " + std::string(e.name) + " " +
                                      std::string(e.category) + " " + std::string(e.best_for)));
    }
    return out;
  }();
  return c;
}

}  // namespace

Json InfographicCatalogEntry::to_json() const {
  Json required = Json::array();
  for (auto t : required_data()) required.push_back(std::string(t));
  return Json{{"type", std::string(type)},
              {"name", std::string(name)},
              {"category", std::string(category)},
              {"best_for", std::string(best_for)},
              {"required_data", std::move(required)},
              {"default_size", Json{{"width", default_width}, {"height", default_height}}},
              {"example_data", Json::parse(example_data_json)}};
}

const InfographicCatalogEntry& InfographicIndex::at(std::string_view type) const {
  if (const auto* e = find(type)) return *e;
  throw std::out_of_range("unknown infographic type: " + std::string(type));
}

Json infographic_catalog_json() { return cached().entries; }

Json search_infographic_catalog(const InfographicSearch& search) {
  const auto& c = cached();
  Json out = Json::array();
  // The kind name is compared exactly, with no trimming or case folding, unlike the query.
  if (search.infographic_type) {
    for (size_t i = 0; i < INFOGRAPHIC_CATALOG.size(); ++i)
      if (INFOGRAPHIC_CATALOG[i].type == *search.infographic_type) out.push_back(c.entries[i]);
    return out;
  }
  // A blank query strips to nothing and so matches every entry, as a missing one does.
  const std::string q = search.query ? casefold(util::utf8::strip(*search.query)) : std::string();
  for (size_t i = 0; i < INFOGRAPHIC_CATALOG.size(); ++i)
    if (q.empty() || c.haystack[i].find(q) != std::string::npos) out.push_back(c.entries[i]);
  return out;
}

Json infographic_default_size(std::string_view type) {
  const auto& e = INFOGRAPHIC_BY_TYPE.at(type);
  return Json{{"width", e.default_width}, {"height", e.default_height}};
}

}  // namespace qv::slides
