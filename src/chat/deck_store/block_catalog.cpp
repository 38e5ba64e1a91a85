/*
 * Collects reusable components from the deck's stored layout and from the templates it names, then
 * filters, ranks and cuts them to an answer. The listing is built in full first: each source
 * appends candidates to one Listing, which hands out block ids and list positions. Filters and
 * scoring then work on pointers into that finished listing. Because ids are settled before a
 * filter applies, a block keeps its id from one query to the next as long as the stored deck and
 * templates stay the same.
 */
#include "chat/deck_store/block_catalog.hpp"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/deck_store/component_geometry.hpp"
#include "chat/deck_store/layout_catalog_lookup.hpp"
#include "chat/elements/json_values.hpp"
#include "core/db/models/template_models.hpp"
#include "core/db/table.hpp"
#include "util/regex.hpp"
#include "util/unicode_case.hpp"
#include "util/utf8.hpp"

namespace qv::chat {
namespace {

// One block on offer. The component is kept apart from the summary so that the answer can leave it
// out; order is the position in the listing and settles ties, and score is filled in per query.
struct Candidate {
  Json summary;  // the block summary in field order, without `component`
  Json component;
  std::vector<std::string> element_types;
  bool decorative = false;
  size_t order = 0;
  int score = 0;
};

// An id-like value as text; "" for null, empty and non-scalar values.
std::string id_of(const Json* value) {
  if (!value || value->is_null() || value->is_object() || value->is_array()) return "";
  return value->is_string() ? value->get<std::string>() : plain_text(*value).value_or("");
}

// Walks the element tree depth first and appends types and trimmed names in the order they are
// first met, without repeats. A text, an image and another text give the types text, image.
void walk_elements(const Json& elements, std::vector<std::string>& types, std::vector<std::string>& names) {
  if (!elements.is_array()) return;
  for (const auto& element : elements) {
    if (!element.is_object()) continue;
    if (const Json* type = member(element, "type"); type && type->is_string()) {
      const std::string t = type->get<std::string>();
      if (std::find(types.begin(), types.end(), t) == types.end()) types.push_back(t);
    }
    if (const Json* name = member(element, "name"); name && name->is_string()) {
      const std::string n = util::utf8::strip(name->get<std::string>());
      if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    }
    // A single child is wrapped in an array so that the same walk serves both child and children.
    if (const Json* child = member(element, "child"); child && child->is_object())
      walk_elements(Json::array({*child}), types, names);
    if (const Json* children = member(element, "children")) walk_elements(*children, types, names);
  }
}

// One listing spans all sources, so an id used by a deck block is also taken for the template
// blocks added after it.
struct Listing {
  std::vector<Candidate> candidates;
  std::set<std::string> used_ids;
};

// Adds one component with its summary. The component must be a JSON object, since value() below
// throws on other types; both callers skip anything else.
void add_candidate(Listing& listing, const std::string& raw_block_id, const std::string& source, const Json& layout_id,
                   const Json& layout_description, const std::string& component_id, const std::string& description,
                   const Json& component, std::optional<std::pair<size_t, size_t>> variant) {
  Candidate c;
  std::vector<std::string> names;
  const Json* elements = member(component, "elements");
  walk_elements(elements ? *elements : Json(), c.element_types, names);
  size_t count = elements && elements->is_array() ? elements->size() : 0;
  // A block is decorative when it has at least one top-level element and each of them has
  // decorative set to true. Nested elements are not looked at.
  bool decorative = count > 0;
  if (elements && elements->is_array())
    for (const auto& e : *elements) {
      const Json* d = member(e, "decorative");
      if (!(d && d->is_boolean() && d->get<bool>())) decorative = false;
    }
  c.decorative = decorative;
  const auto box = ui_component_box(component);
  Json s = Json::object();
  // The suffix given to a repeated id depends on what was added before, so the order in which
  // sources are read must stay stable for an id to be found again.
  s["block_id"] = unique_block_id(raw_block_id, listing.used_ids);
  s["source"] = source;
  s["layout_id"] = layout_id;
  s["layout_description"] = layout_description;
  s["component_id"] = component_id;
  s["description"] = description;
  s["position"] = component.value("position", Json());
  s["box"] = box ? box_json(*box) : Json();
  s["element_count"] = count;
  s["element_types"] = c.element_types;
  s["element_names"] = names;
  s["decorative"] = decorative;
  if (variant) {
    s["variant_index"] = variant->first;
    s["variant_count"] = variant->second;
  }
  c.summary = std::move(s);
  c.component = component;
  c.order = listing.candidates.size();
  listing.candidates.push_back(std::move(c));
}

// Reads a list of component groups. A group with a variants array gives one candidate per variant
// object; a group without one is its own single variant.
void add_merged_list(Listing& listing, const Json& list, const std::string& source) {
  if (!list.is_array()) return;
  for (size_t g = 0; g < list.size(); ++g) {
    const Json& group = list[g];
    if (!group.is_object()) continue;
    const Json* variants = member(group, "variants");
    const Json single = Json::array({group});
    const Json& entries = variants && variants->is_array() ? *variants : single;
    size_t object_count = 0;
    for (const auto& v : entries) object_count += v.is_object() ? 1 : 0;
    for (size_t v = 0; v < entries.size(); ++v) {
      const Json& variant = entries[v];
      if (!variant.is_object()) continue;
      // The variant's own id comes first, then the group's, then a number from the group's
      // position: the first group without ids gives "component_1".
      std::string component_id = id_of(member(variant, "id"));
      if (component_id.empty()) component_id = id_of(member(group, "id"));
      if (component_id.empty()) component_id = "component_" + std::to_string(g + 1);
      std::string group_key = id_of(member(group, "id"));
      if (group_key.empty()) group_key = component_id;
      // The other way round from the id: the group's description wins over the variant's.
      std::string description = id_of(member(group, "description"));
      if (description.empty()) description = id_of(member(variant, "description"));
      // The second variant of group "hero" asks for the block id "merged:hero:1". Merged blocks
      // belong to no single layout, hence the two nulls.
      add_candidate(listing, "merged:" + group_key + ":" + std::to_string(v), source, nullptr, nullptr, component_id,
                    description, variant, std::make_pair(v, object_count));
    }
  }
}

// Reads a list of layouts and adds each component object in them. Layouts without a components
// array are passed over, and missing ids are numbered from 1 by position.
void add_layout_list(Listing& listing, const Json& list, const std::string& source) {
  if (!list.is_array()) return;
  for (size_t l = 0; l < list.size(); ++l) {
    const Json& layout = list[l];
    const Json* components = member(layout, "components");
    if (!layout.is_object() || !components || !components->is_array()) continue;
    std::string layout_id = id_of(member(layout, "id"));
    if (layout_id.empty()) layout_id = "layout_" + std::to_string(l + 1);
    const Json* layout_description = member(layout, "description");
    const Json description_text =
        layout_description && layout_description->is_string() ? *layout_description : Json();
    for (size_t c = 0; c < components->size(); ++c) {
      const Json& component = (*components)[c];
      if (!component.is_object()) continue;
      std::string component_id = id_of(member(component, "id"));
      if (component_id.empty()) component_id = "component_" + std::to_string(c + 1);
      add_candidate(listing, "layout:" + layout_id + ":" + component_id, source, layout_id, description_text,
                    component_id, id_of(member(component, "description")), component, std::nullopt);
    }
  }
}

// Merged components go in before the layouts, which puts them ahead when scores tie.
void add_source(Listing& listing, const Json& holder, const std::string& source) {
  if (!holder.is_object()) return;
  if (const Json* merged = member(holder, "components")) add_merged_list(listing, *merged, source);
  if (const Json* layouts = member(holder, "layouts")) add_layout_list(listing, *layouts, source);
}

std::string lower_text(const Json& value) { return util::unicode_lower(id_of(&value)); }

// Scores a candidate against a query that must already be in lower case. The whole query found as
// one piece gives 10, and each of its words found anywhere gives 1 more. For "bar chart", a block
// holding that phrase scores 12 and one holding the two words apart scores 2. Words match inside
// longer words too. An empty query gives 1 to each block, so the tie rules decide the order.
int match_score(const Candidate& c, const std::string& query) {
  if (query.empty()) return 1;
  std::string haystack;
  // The space after each field keeps the end of one from joining the start of the next into a
  // false match.
  for (const char* key : {"block_id", "component_id", "description", "layout_id", "layout_description"})
    haystack += lower_text(c.summary[key]) + " ";
  for (const auto& type : c.element_types) haystack += util::unicode_lower(type) + " ";
  for (const auto& name : c.summary["element_names"]) haystack += util::unicode_lower(name.get<std::string>()) + " ";
  int score = haystack.find(query) != std::string::npos ? 10 : 0;
  for (const auto& m : util::cached_regex("[a-z0-9_-]+").find_all(query))
    if (haystack.find(query.substr(m.start, m.end - m.start)) != std::string::npos) ++score;
  return score;
}

// A filter that is unset or blank becomes nullopt, which means no filter.
std::optional<std::string> trimmed(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string t = util::utf8::strip(*value);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

std::string unique_block_id(const std::string& raw, std::set<std::string>& used) {
  // A run of other characters becomes one "_": "Hero: Main!" turns into "Hero:_Main_", and the
  // trim below leaves "Hero:_Main". A second block with the same raw text gets "Hero:_Main:2".
  std::string id = util::cached_regex("[^A-Za-z0-9:_-]+").sub(raw, [](const util::RegexMatch&) { return std::string("_"); });
  const size_t first = id.find_first_not_of('_');
  id = first == std::string::npos ? "" : id.substr(first, id.find_last_not_of('_') - first + 1);
  if (id.empty()) id = "block";
  std::string candidate = id;
  for (int k = 2; used.count(candidate); ++k) candidate = id + ":" + std::to_string(k);
  used.insert(candidate);
  return candidate;
}

Json get_available_blocks(const PresentationChatMemoryLayer& store, const BlockQuery& q) {
  const auto presentation = store.get_presentation();
  if (!presentation)
    return Json{{"found", false}, {"count", 0}, {"blocks", Json::array()}, {"message", "Presentation not found."}};
  Listing listing;
  const Json& payload = presentation->layout;
  if (payload.is_object()) {
    add_source(listing, payload, "presentation_layout");
    // The deck's name and template_id may both lead to the same template; the set makes sure it is
    // read once, not listed twice.
    std::set<std::string> read;
    for (const char* key : {"name", "template_id"}) {
      auto id = extract_template_id(payload.value(key, Json()));
      if (!id || !read.insert(*id).second) continue;
      auto row = core::db::Table<core::db::TemplateV2>::get(store.session(), *id);
      if (!row) continue;
      // The order of these four lines matters: on equal scores, blocks added earlier are shown
      // first, so merged components come before raw layouts.
      add_source(listing, row->merged_components, "template_merged_components");
      add_source(listing, row->components, "template_components");
      add_source(listing, row->layouts, "template_layouts");
      add_source(listing, row->raw_layouts, "template_raw_layouts");
    }
  }

  const auto block_id = trimmed(q.block_id);
  const auto layout_id = trimmed(q.layout_id);
  auto element_type = trimmed(q.element_type);
  if (element_type) element_type = util::unicode_lower(*element_type);
  const std::string query = q.query ? util::unicode_lower(util::utf8::strip(*q.query)) : std::string();
  // These pointers refer into listing.candidates, so nothing may be added to the listing from here
  // on.
  std::vector<Candidate*> matches;
  for (auto& c : listing.candidates) {
    // The filters combine: a block has to pass each one that is set. Both ids are compared
    // exactly, the element type without regard to case.
    if (block_id && c.summary["block_id"] != *block_id) continue;
    if (layout_id && c.summary["layout_id"] != *layout_id) continue;
    if (element_type) {
      bool has = false;
      for (const auto& t : c.element_types) has = has || util::unicode_lower(t) == *element_type;
      if (!has) continue;
    }
    c.score = match_score(c, query);
    if (!query.empty() && c.score == 0) continue;
    matches.push_back(&c);
  }
  // Higher score first, then content blocks before decorative ones, then listing order. No two
  // candidates share an order, so the result is fully determined.
  std::stable_sort(matches.begin(), matches.end(), [](const Candidate* a, const Candidate* b) {
    if (a->score != b->score) return a->score > b->score;
    if (a->decorative != b->decorative) return !a->decorative;
    return a->order < b->order;
  });
  // Clamped to 1 through 50: a request for 0 gives one block, a request for 500 gives fifty.
  const size_t cap = static_cast<size_t>(std::min(std::max(q.max_results, 1LL), MAX_BLOCK_RESULTS));
  Json blocks = Json::array();
  for (size_t i = 0; i < matches.size() && i < cap; ++i) {
    Json summary = matches[i]->summary;
    if (q.include_full_content) summary["component"] = matches[i]->component;
    blocks.push_back(std::move(summary));
  }
  const size_t count = blocks.size();
  Json out = Json::object();
  out["found"] = count > 0;
  out["count"] = count;
  // Counted before the cut: 70 matches with max_results 20 report count 20, total_matches 70 and
  // truncated true.
  out["total_matches"] = matches.size();
  out["blocks"] = std::move(blocks);
  out["truncated"] = matches.size() > count;
  out["message"] = count > 0 ? "Found " + std::to_string(count) + " matching block(s)." : "No matching blocks were found.";
  return out;
}

}  // namespace qv::chat
