/*
 * Writes one slide's content into a copy of its UI tree, component by component. The entry point
 * picks a component's content object, then either treats its top-level elements as one repeat or
 * walks them with fill_element. That walk looks up each named element, writes the value into an
 * editable one and otherwise descends: a matched object becomes the content of the subtree, a
 * matched list gives a box one cloned child per item. Name counts travel with the walk, so
 * elements have to be visited in tree order.
 */
#include "slides/template_content_fill.hpp"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "json/writers.hpp"
#include "slides/content_names.hpp"
#include "slides/layout_content_schema.hpp"
#include "slides/template_value_writers.hpp"
#include "util/utf8.hpp"

namespace qv::slides {

namespace {

// How often each name has been seen among the elements that share one content object, so
// that the second "title" of a scope reads "title_2" (the schema suffixes clashes the same way).
struct NameScope {
  std::map<std::string, size_t, std::less<>> seen;
};

// A static object, because callers keep references to the result; a temporary would leave them
// dangling.
const Json& empty_object() {
  static const Json empty = Json::object();
  return empty;
}

std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// A missing, non-string or blank name gives nullopt; such an element is neither looked up nor
// counted in a scope.
std::optional<std::string> element_name(const Json& element) {
  auto n = element.find("name");
  if (n == element.end() || !n->is_string()) return std::nullopt;
  std::string name = util::utf8::strip(n->get_ref<const std::string&>());
  if (name.empty()) return std::nullopt;
  return name;
}

bool is_box(std::string_view type) {
  return type == "flex" || type == "grid" || type == "group" || type == "container";
}

bool is_generated_type(std::string_view type) {
  return std::find(GENERATED_VALUE_ELEMENT_TYPES.begin(), GENERATED_VALUE_ELEMENT_TYPES.end(), type) !=
         GENERATED_VALUE_ELEMENT_TYPES.end();
}

// Declared early because it and fill_repeated_children call each other. `direct` means that
// `content` is one item of a repeat rather than an object keyed by element names; a null `scope`
// means that names are not counted.
Json fill_element(const Json& element, const Json& content, bool direct, NameScope* scope);

// Builds one child per item, so an empty list leaves the box without children. The caller makes
// sure that `children` is not empty, since the source index is 0 even then.
Json fill_repeated_children(const Json& children, const Json& items, bool centre) {
  Json out = Json::array();
  const size_t count = children.size();
  for (size_t i = 0; i < items.size(); ++i) {
    Json clone = children[repeated_child_source_index(i, count, items.size(), centre)];
    if (clone.is_object()) clone.erase(MANUAL_POSITION_KEY);
    // Items beyond the template's children all clone the last one, so their names get the item's
    // 1-based number: with 3 children, the fourth item (i = 3) is numbered 4.
    if (i >= count) clone = normalize_repeated_names(clone, i + 1);
    out.push_back(fill_element(clone, items[i], true, nullptr));
  }
  return out;
}

// Returns a pointer into `keys`, or null when no candidate matches; the content must outlive its
// use.
const Json* look_up(const std::string& name, std::string_view type, const Json& keys,
                    bool direct, NameScope* scope) {
  // Inside a repeat item a box matches its exact name only. The looser candidates could take a
  // value meant for an element within the box.
  if (direct && is_box(type)) {
    auto it = keys.find(name);
    return it == keys.end() ? nullptr : &*it;
  }
  std::optional<std::string> preferred;
  if (scope) {
    // Counted on each scoped lookup, found or not. The second "title" prefers "title_2" if the
    // content has that key; otherwise it falls back to the usual candidates and shares the value
    // of the first.
    const size_t k = ++scope->seen[name];
    if (k >= 2) {
      std::string numbered = name + "_" + std::to_string(k);
      if (keys.contains(numbered)) preferred = std::move(numbered);
    }
  }
  for (const auto& candidate : template_content_name_candidates(name, preferred))
    if (auto it = keys.find(candidate); it != keys.end()) return &*it;
  return nullptr;
}

Json fill_element(const Json& element, const Json& content, bool direct, NameScope* scope) {
  if (!element.is_object()) return element;
  const auto name = element_name(element);
  const std::string type = text_of(element.value("type", Json()));
  const Json& keys = content.is_object() ? content : empty_object();
  const Json* found = name ? look_up(*name, type, keys, direct, scope) : nullptr;

  auto decorative = element.find("decorative");
  // Only an explicit `decorative: false` makes an element writable; a missing or non-boolean flag
  // leaves it as the template has it.
  const bool writable = decorative != element.end() && decorative->is_boolean() && !decorative->get<bool>() &&
                        is_generated_type(type);
  if (writable && name && found) return apply_template_content_value(element, *found);
  // One item of a repeat that names nothing is the element's own value (a list of strings).
  if (writable && direct && !found) return apply_template_content_value(element, content);

  const bool found_object = found && found->is_object();
  // Without a matched object the children search the same content as this element, so a box whose
  // name has no key is transparent to the lookup.
  const Json& child_content = found_object ? *found : content;
  // Once a name has matched, the item is no longer the value of whatever lies below, so
  // descendants stop taking it whole.
  const bool child_direct = direct && !found;
  NameScope fresh;
  // A matched object is a new set of keys, so counting restarts. Otherwise the parent's scope is
  // passed on, and equal names at different depths are numbered together.
  NameScope* child_scope = found_object ? &fresh : scope;

  if (type == "container") {
    Json out = element;
    if (auto child = out.find("child"); child != out.end()) *child = fill_element(*child, child_content, child_direct, child_scope);
    return out;
  }
  if (type == "flex" || type == "grid" || type == "group") {
    auto children = element.find("children");
    if (children == element.end() || !children->is_array()) return element;
    Json out = element;
    // The check for empty children keeps the repeat from cloning out of an empty array. Only
    // groups are centred; flex and grid take their children from the start.
    if (found && found->is_array() && !children->empty()) {
      out["children"] = fill_repeated_children(*children, *found, type == "group");
    } else {
      NameScope local;
      // In a repeat item the scope is null, so the first box with a `children` list opens one here
      // and shares it with its descendants; two "title" elements of one clone can then read
      // "title" and "title_2".
      NameScope* s = child_scope ? child_scope : &local;
      Json filled = Json::array();
      for (const auto& child : *children) filled.push_back(fill_element(child, child_content, child_direct, s));
      out["children"] = std::move(filled);
    }
    return out;
  }
  return element;
}

// The component key comes first, then the raw `id`. A value that is not an object counts as
// missing in both places, and the result refers into `content` or to the shared empty object.
const Json& component_content(const Json& component, const std::string& key, const Json& content) {
  if (auto it = content.find(key); it != content.end() && it->is_object()) return *it;
  if (auto id = component.find("id"); id != component.end() && id->is_string())
    if (auto it = content.find(id->get_ref<const std::string&>()); it != content.end() && it->is_object()) return *it;
  return empty_object();
}

}  // namespace

bool is_template_layout_payload(const Json& layout_payload) {
  if (!layout_payload.is_object()) return false;
  auto it = layout_payload.find("layouts");
  return it != layout_payload.end() && it->is_array();
}

Json template_slide_ui(const Json& layout_payload, const Json& layout_id) {
  if (!is_template_layout_payload(layout_payload)) return nullptr;
  // Ids compare as text, so a numeric id stored by an older writer still matches.
  auto as_text = [](const Json& v) -> std::optional<std::string> {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return json::dumps_spaced(v);
    return std::nullopt;
  };
  const auto wanted = as_text(layout_id);
  // Without this return, a layout id that is neither text nor number would equal a layout `id` of
  // the same kind, as both convert to nullopt.
  if (!wanted) return nullptr;
  for (const auto& layout : layout_payload["layouts"]) {
    if (!layout.is_object()) continue;
    auto id = layout.find("id");
    if (id != layout.end() && as_text(*id) == wanted) return layout;
  }
  return nullptr;
}

// With 5 children and 2 items, centring starts at (5 - 2) / 2 = 1 and picks children 1 and 2; an
// odd remainder leaves the extra child at the end. The item index must be below `item_count` for
// the centred result to stay in range.
size_t repeated_child_source_index(size_t item_index, size_t template_count, size_t item_count, bool centre) {
  // Keeps `template_count - 1` below from wrapping around.
  if (template_count == 0) return 0;
  if (centre && item_count < template_count) return (template_count - item_count) / 2 + item_index;
  return std::min(item_index, template_count - 1);
}

std::optional<Json> hydrate_repeated_top_level_groups(const Json& elements, const Json& content,
                                                      const TemplateItemWriter& write_item) {
  if (!content.is_object() || !elements.is_array() || elements.empty()) return std::nullopt;
  const auto field = get_repeated_top_level_group_schema_name(elements);
  if (!field) return std::nullopt;
  auto items = content.find(*field);
  // An empty list passes and yields an empty array, which removes all the component's elements; a
  // missing or non-list value makes the caller fill them one by one.
  if (items == content.end() || !items->is_array()) return std::nullopt;
  Json out = Json::array();
  for (size_t i = 0; i < items->size(); ++i) {
    const Json& source = elements[repeated_child_source_index(i, elements.size(), items->size(), true)];
    if (!source.is_object()) return std::nullopt;
    out.push_back(write_item(source, (*items)[i]));
  }
  return out;
}

// An entry without a usable id still takes a slot, because the fill reads the keys by component
// position. The fallback uses the zero-based index: the third entry becomes "component_2".
std::vector<std::string> template_component_content_keys(const Json& components) {
  std::vector<std::string> ids;
  if (!components.is_array()) return ids;
  for (size_t i = 0; i < components.size(); ++i) {
    const Json& c = components[i];
    std::string id;
    if (c.is_object())
      if (auto it = c.find("id"); it != c.end() && it->is_string()) id = it->get<std::string>();
    ids.push_back(id.empty() ? "component_" + std::to_string(i) : id);
  }
  return numbered_content_keys(ids);
}

std::vector<std::string> template_content_name_candidates(std::string_view name,
                                                          const std::optional<std::string>& preferred) {
  std::vector<std::string> out;
  // Drops empty and repeated candidates, so a plain "title" is tried once although the name and
  // its number-free form are the same.
  auto add = [&](std::string c) {
    if (!c.empty() && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(std::move(c));
  };
  if (preferred) add(*preferred);
  add(std::string(name));
  const std::string bare = remove_numeric_name_tokens(name);
  add(bare);
  if (const size_t u = bare.find('_'); u != std::string::npos) add(bare.substr(u + 1));
  return out;
}

// Rebuilds the value recursively. Only string values under "name" are rewritten; a "name" of
// another type is walked like other members.
Json normalize_repeated_names(const Json& element, size_t number) {
  if (element.is_array()) {
    Json out = Json::array();
    for (const auto& v : element) out.push_back(normalize_repeated_names(v, number));
    return out;
  }
  if (!element.is_object()) return element;
  const std::string replacement = "_" + std::to_string(number);
  Json out = Json::object();
  for (const auto& [key, value] : element.items()) {
    if (key == "name" && value.is_string()) out[key] = replace_numeric_name_tokens(value.get<std::string>(), replacement);
    else out[key] = normalize_repeated_names(value, number);
  }
  return out;
}

Json apply_template_content_to_ui(const Json& slide_ui, const Json& slide_content) {
  if (!slide_ui.is_object()) return slide_ui;
  auto components = slide_ui.find("components");
  if (components == slide_ui.end() || !components->is_array() || components->empty()) return slide_ui;
  const Json& content = slide_content.is_object() ? slide_content : empty_object();
  const auto keys = template_component_content_keys(*components);
  // Each top-level group is filled as a repeat item: `direct` is true, and a box inside opens its
  // own scope.
  const TemplateItemWriter write_item = [](const Json& element, const Json& item) {
    return fill_element(element, item, true, nullptr);
  };

  Json out = slide_ui;
  Json& filled = out["components"];
  for (size_t i = 0; i < filled.size(); ++i) {
    Json& component = filled[i];
    if (!component.is_object()) continue;
    auto elements = component.find("elements");
    if (elements == component.end() || !elements->is_array()) continue;
    const Json& own = component_content(component, keys[i], content);
    // Tried before the ordinary walk, since a repeat replaces the whole element list and may
    // change its length.
    if (auto repeated = hydrate_repeated_top_level_groups(*elements, own, write_item)) {
      *elements = std::move(*repeated);
      continue;
    }
    // One scope per component: a "title" in each of two components is the first of its name both
    // times.
    NameScope scope;
    Json list = Json::array();
    // `direct` is false here, so an element without a matching key keeps its template value
    // instead of taking the whole content object.
    for (const auto& element : *elements) list.push_back(fill_element(element, own, false, &scope));
    *elements = std::move(list);
  }
  return out;
}

std::optional<Json> hydrated_template_slide_ui(const Json& slide_ui, const Json& layout_id, const Json& content,
                                               const Json& layout_payload) {
  if (!is_template_layout_payload(layout_payload)) return std::nullopt;
  // The slide's own tree wins over the payload's layout. When no layout matches, the tree is null
  // and the fill hands that null back unchanged.
  const Json tree = slide_ui.is_object() ? slide_ui : template_slide_ui(layout_payload, layout_id);
  return apply_template_content_to_ui(tree, content);
}

}  // namespace qv::slides
