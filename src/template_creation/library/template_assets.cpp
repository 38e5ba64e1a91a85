/*
 * Reads a template's stored JSON into typed values and finds its prevailing icon weight. Small
 * helpers do the type checks: one looks up a key and gives null when there is none, another turns
 * blank or non-text values into nothing, and the readers of the assets object combine them to fall
 * back to a default. Icon counting walks layouts, components and elements in JSON form, so typed
 * layouts are dumped to JSON first. No state is kept between calls.
 */
#include "template_creation/library/template_assets.hpp"

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "slides/icon_weight.hpp"
#include "util/utf8.hpp"

namespace qv::template_creation {

namespace {

std::optional<std::string> non_blank_trimmed(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string text = util::utf8::strip(value.get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return text;
}

// The pointer refers into the given object and holds only while that object is left unchanged. A
// key stored as JSON null still gives a non-null pointer, so callers test the type of what they
// get.
const Json* assets_member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// An icon weight as the six-value enum spells it, or none for anything else (unlike the
// settings normaliser, an unknown value counts for nothing instead of "bold").
std::optional<std::string> known_icon_weight(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  // The text is normalised before the lookup, so " Extra_Bold " is compared as "extra-bold".
  std::string text = util::utf8::ascii_lower(util::utf8::strip(value.get_ref<const std::string&>()));
  for (char& c : text)
    if (c == '_') c = '-';
  for (auto weight : slides::ALLOWED_ICON_WEIGHTS)
    if (text == weight) return text;
  return std::nullopt;
}

// The map is sorted by weight name, so the order in which weights were met is recorded separately;
// ties are settled by it.
struct IconCounts {
  std::map<std::string, long long> counts;
  std::vector<std::string> first_seen;
  void add(const std::string& weight) {
    // The first access creates a count of 0 and the increment returns the old value, so a weight
    // enters first_seen exactly once.
    if (counts[weight]++ == 0) first_seen.push_back(weight);
  }
};

// Only "image" elements with a known weight are counted, but the walk descends through elements of
// other types to reach images nested in them.
void count_element(const Json& element, IconCounts& counts) {
  if (!element.is_object()) return;
  if (element.value("type", "") == "image")
    if (auto* t = assets_member(element, "icon_type"))
      if (auto weight = known_icon_weight(*t)) counts.add(*weight);
  if (auto* child = assets_member(element, "child")) count_element(*child, counts);
  if (auto* children = assets_member(element, "children"); children && children->is_array())
    for (const auto& c : *children) count_element(c, counts);
}

}  // namespace

std::optional<std::string> _get_template_thumbnail_from_assets(const Json& assets) {
  if (auto* thumb = assets_member(assets, "thumbnail"))
    if (auto text = non_blank_trimmed(*thumb)) return text;
  if (auto* urls = assets_member(assets, "slide_image_urls"); urls && urls->is_array())
    for (const auto& url : *urls)
      if (auto text = non_blank_trimmed(url)) return text;
  return std::nullopt;
}

slides::TemplateFontMap _coerce_font_map(const Json& value) {
  slides::TemplateFontMap out;
  if (!value.is_object()) return out;
  for (auto it = value.begin(); it != value.end(); ++it) {
    std::string name = util::utf8::strip(it.key());
    auto url = non_blank_trimmed(it.value());
    // Trimming can make two keys equal, such as "Arial" and "Arial "; the one met later then
    // replaces the URL of the earlier.
    if (!name.empty() && url) out[name] = *url;
  }
  return out;
}

Json font_map_json(const slides::TemplateFontMap& fonts) {
  Json out = Json::object();
  for (const auto& [name, url] : fonts) out[name] = url;
  return out;
}

slides::TemplateFontMap _get_template_fonts(const Json& assets) {
  const Json* fonts = assets_member(assets, "fonts");
  return fonts ? _coerce_font_map(*fonts) : slides::TemplateFontMap{};
}

// Unusable entries stay as empty values instead of being skipped, so each position still matches
// the stored list.
std::vector<std::optional<std::string>> _get_template_slide_image_urls(const Json& assets) {
  std::vector<std::optional<std::string>> out;
  if (auto* urls = assets_member(assets, "slide_image_urls"); urls && urls->is_array())
    for (const auto& url : *urls) out.push_back(non_blank_trimmed(url));
  return out;
}

// There is no upper bound on an index, only on the number of them: for two layouts [5, 9] is
// accepted, while [0] has the wrong length and [1, 1] repeats a value.
bool is_valid_layout_index_list(const Json& value, size_t layout_count) {
  if (!value.is_array() || value.size() != layout_count) return false;
  std::set<long long> seen;
  for (const auto& item : value) {
    if (!item.is_number_integer()) return false;
    const long long index = item.get<long long>();
    if (index < 0 || !seen.insert(index).second) return false;
  }
  return true;
}

// One bad entry discards the whole stored list: for three layouts [0, 2, 2] is ignored and 0, 1, 2
// is returned.
std::vector<long long> _layout_indexes_from_assets(const Json& assets, size_t layout_count) {
  std::vector<long long> out;
  if (auto* stored = assets_member(assets, "layout_indexes"); stored && is_valid_layout_index_list(*stored, layout_count)) {
    for (const auto& item : *stored) out.push_back(item.get<long long>());
    return out;
  }
  for (size_t i = 0; i < layout_count; ++i) out.push_back(static_cast<long long>(i));
  return out;
}

slides::SlideLayouts _coerce_template_slide_layouts(const Json& stored) {
  return slides::slide_layouts_from_json(stored);
}

// Looks only at the length and does not validate the entries, so it can count layouts that the
// conversion to SlideLayouts would reject.
long long _count_layouts(const Json& stored) {
  if (stored.is_array()) return static_cast<long long>(stored.size());
  if (auto* layouts = assets_member(stored, "layouts"); layouts && layouts->is_array())
    return static_cast<long long>(layouts->size());
  return 0;
}

std::optional<std::string> most_common_icon_type_in_layout_json(const Json& layouts_object) {
  IconCounts counts;
  if (auto* layouts = assets_member(layouts_object, "layouts"); layouts && layouts->is_array())
    for (const auto& layout : *layouts)
      if (auto* components = assets_member(layout, "components"); components && components->is_array())
        for (const auto& component : *components)
          if (auto* elements = assets_member(component, "elements"); elements && elements->is_array())
            for (const auto& element : *elements) count_element(element, counts);
  std::optional<std::string> best;
  long long best_count = 0;
  // Walks the first-seen order, not the sorted map, and only a strictly higher count replaces the
  // best. Counts of 2, 3 and 3 therefore pick the second weight; with nothing counted the result
  // stays empty.
  for (const auto& weight : counts.first_seen) {
    if (counts.counts[weight] > best_count) {
      best = weight;
      best_count = counts.counts[weight];
    }
  }
  return best;
}

std::optional<std::string> _most_common_icon_type_in_layouts(const slides::SlideLayouts& layouts) {
  return most_common_icon_type_in_layout_json(records::dump(layouts));
}

// Other keys are left alone, and a null assets value becomes an object on the first assignment.
void set_template_icon_type(Json& assets, const std::string& icon_type) {
  assets["icon_type"] = icon_type;
  assets["icon_weight"] = icon_type;
}

std::optional<std::string> first_slide_image_thumbnail(const std::vector<std::string>& slide_image_urls) {
  for (const auto& url : slide_image_urls) {
    std::string text = util::utf8::strip(url);
    if (!text.empty()) return text;
  }
  return std::nullopt;
}

}  // namespace qv::template_creation
