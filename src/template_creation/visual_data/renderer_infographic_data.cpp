/*
 * Turns compact infographic data into the form the `InfographicData` record takes, and replaces
 * asset URLs the caller does not know with placeholders. `renderer_infographic_data` drops nulls,
 * picks a builder by `type`, lets `variant` decide which fields are copied, and sends the result
 * through the record. The nodes of a mind map are nested into a tree on the way.
 * `confine_infographic_asset_urls` works in place on renderer data and follows its nested `items`
 * down.
 */
#include "template_creation/visual_data/renderer_infographic_data.hpp"

#include <map>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/record.hpp"
#include "slides/infographic_records.hpp"
#include "template_creation/compiler/content_image_placeholders.hpp"

namespace qv::template_creation {

namespace {

Json without_nulls(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    // Null members vanish but null array items stay, so positions in a list do not shift: {"a":
    // null, "b": [null, 1]} becomes {"b": [null, 1]}.
    for (const auto& [key, member] : value.items())
      if (!member.is_null()) out[key] = without_nulls(member);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(without_nulls(item));
    return out;
  }
  return value;
}

Json items_of(const Json& data) {
  const auto items = data.find("items");
  return items != data.end() && items->is_array() ? *items : Json::array();
}

Json keep_keys(const Json& object, std::initializer_list<const char*> keys) {
  Json out = Json::object();
  for (const char* key : keys)
    if (const auto found = object.find(key); found != object.end()) out[key] = *found;
  return out;
}

Json items_keeping(const Json& data, std::initializer_list<const char*> keys) {
  Json out = Json::array();
  // Items that are not objects pass through unchanged and are left for the record parse to judge.
  for (const auto& item : items_of(data)) out.push_back(item.is_object() ? keep_keys(item, keys) : item);
  return out;
}

Json items_without_value(const Json& data) {
  Json out = Json::array();
  for (Json item : items_of(data)) {
    if (item.is_object()) item.erase("value");
    out.push_back(std::move(item));
  }
  return out;
}

void copy_present(Json& out, const Json& data, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (const auto found = data.find(key); found != data.end()) out[key] = *found;
}

Json collection_data(const std::string& variant, const Json& data) {
  Json out{{"type", variant}};
  // The two funnel variants keep `value` and the two texts of each item; for the others `value` is
  // removed and every other key stays.
  if (variant == "vertical_funnel" || variant == "conversion_funnel") {
    out["items"] = items_keeping(data, {"value", "heading", "description"});
    return out;
  }
  if (variant == "pillar_framework") copy_present(out, data, {"title"});
  else if (variant == "transformation_hub") copy_present(out, data, {"center_label"});
  else if (variant == "radial_cycle") copy_present(out, data, {"center_image"});
  else if (variant == "before_after") copy_present(out, data, {"before_label", "after_label"});
  out["items"] = items_without_value(data);
  return out;
}

Json matrix_data(const std::string& variant, const Json& data) {
  Json out{{"type", variant}};
  if (variant == "gantt") {
    // Plain labels are wrapped into objects: ["Q1", "Q2"] becomes [{"label": "Q1"}, {"label":
    // "Q2"}].
    Json columns = Json::array();
    if (const auto found = data.find("columns"); found != data.end() && found->is_array())
      for (const auto& label : *found) columns.push_back(Json{{"label", label}});
    out["columns"] = std::move(columns);
    const auto rows = data.find("rows");
    out["rows"] = rows != data.end() ? *rows : Json::array();
  } else if (variant == "comparison_matrix") {
    copy_present(out, data, {"criteria"});
    out["items"] = items_keeping(data, {"icon", "values", "heading"});
  } else if (variant == "risk_matrix") {
    copy_present(out, data, {"center_label"});
    out["items"] = items_keeping(data, {"icon", "focus", "heading", "description"});
  } else {
    // Takes every variant not named above, not one particular matrix.
    copy_present(out, data, {"low_label", "high_label", "x_axis_label", "y_axis_label"});
    out["items"] = items_keeping(data, {"icon", "focus", "heading", "description"});
  }
  return out;
}

std::string text_member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// Works in three passes: entries by id, then the links, then the nesting. The entries must all
// exist before the links are checked, since a child may come before its parent in the list. Roots
// and siblings keep their input order.
Json visual_graph_to_mind_map_items(const Json& nodes) {
  std::map<std::string, Json> node_by_id;
  for (const auto& node : nodes) {
    Json entry = node;
    entry.erase("id");
    entry.erase("parent_id");
    if (const auto icon = entry.find("icon"); icon != entry.end() && icon->is_object()) *icon = (*icon)["url"];
    entry["items"] = Json::array();
    node_by_id[text_member(node, "id")] = std::move(entry);
  }
  std::vector<std::string> roots;
  std::map<std::string, std::vector<std::string>> children;
  for (const auto& node : nodes) {
    const std::string id = text_member(node, "id");
    const auto parent = node.find("parent_id");
    if (parent == node.end() || parent->is_null()) {
      roots.push_back(id);
      continue;
    }
    const std::string parent_id = parent->get<std::string>();
    if (!node_by_id.count(parent_id)) throw records::ValueError("mind map node '" + id + "' has unknown parent");
    children[parent_id].push_back(id);
  }
  if (roots.empty()) throw records::ValueError("mind map must contain a root node");

  // Repeated ids may tie a chain back onto itself; such a tree has no finite form.
  std::set<std::string> on_path;
  // Returns a copy of the node with its children nested in it: b under a and c under b give a
  // holding b holding c. `on_path` has just the ids from the root to the current node, so an id
  // may turn up in two branches but not below itself. `children[id]` may add an empty entry; the
  // loops further up survive that because `std::map` keeps references valid on insertion.
  std::function<Json(const std::string&)> build = [&](const std::string& id) {
    if (!on_path.insert(id).second) throw records::ValueError("mind map node '" + id + "' is its own ancestor");
    Json node = node_by_id.at(id);
    for (const auto& child : children[id]) node["items"].push_back(build(child));
    on_path.erase(id);
    return node;
  };
  Json tree = Json::array();
  for (const auto& root : roots) tree.push_back(build(root));
  return tree;
}

Json renderer_infographic_data(const Json& compact_data) {
  // Nulls go first, so that the later lookups treat a null field like a missing one; null `rows`
  // of a gantt become an empty list, for instance.
  const Json data = without_nulls(compact_data);
  const std::string type = text_member(data, "type");
  const std::string variant = text_member(data, "variant");
  Json renderer;
  if (type == "metric") {
    renderer = Json{{"type", variant}};
    copy_present(renderer, data, {"min_value", "max_value", "value"});
  } else if (type == "collection") {
    renderer = collection_data(variant, data);
  } else if (type == "graph") {
    renderer = Json{{"type", variant}};
    // Just the mind map is nested; other graphs stay a flat list whose items keep `id` and
    // `parent_id`.
    renderer["items"] =
        variant == "mind_map" ? visual_graph_to_mind_map_items(items_of(data))
                              : items_keeping(data, {"id", "heading", "parent_id", "description"});
  } else if (type == "matrix") {
    renderer = matrix_data(variant, data);
  } else {
    throw records::ValueError("unsupported visual infographic data type: " + type);
  }
  records::DumpOptions options;
  options.exclude_none = true;
  // Going through the record gives the output the record's form rather than that of the builders
  // above. The last `without_nulls` removes object members that are still null after the dump.
  return without_nulls(records::dump(records::parse<slides::InfographicData>(renderer), options));
}

namespace {

void confine_icon(Json& holder, const char* key, std::string_view placeholder,
                  const std::function<bool(const std::string&)>& is_known_asset) {
  const auto found = holder.find(key);
  if (found == holder.end()) return;
  // The URL is either the value itself or the `url` inside an object; the pointer leads to
  // whichever it is, so the replacement happens in place. A value that is not a string is left as
  // it is.
  Json* url = &*found;
  if (found->is_object()) {
    const auto inner = found->find("url");
    if (inner == found->end()) return;
    url = &*inner;
  }
  if (url->is_string() && !is_known_asset(url->get<std::string>())) *url = std::string(placeholder);
}

void confine_items(Json& items, const std::function<bool(const std::string&)>& is_known_asset) {
  if (!items.is_array()) return;
  for (auto& item : items) {
    if (!item.is_object()) continue;
    confine_icon(item, "icon", CONTENT_ICON_PLACEHOLDER_URL, is_known_asset);
    // Mind map items hold further items, so their icons are reached by recursion.
    if (const auto nested = item.find("items"); nested != item.end()) confine_items(*nested, is_known_asset);
  }
}

}  // namespace

void confine_infographic_asset_urls(Json& renderer_data, const std::function<bool(const std::string&)>& is_known_asset) {
  if (!renderer_data.is_object()) return;
  confine_icon(renderer_data, "center_image", CONTENT_IMAGE_PLACEHOLDER_URL, is_known_asset);
  if (const auto items = renderer_data.find("items"); items != renderer_data.end()) confine_items(*items, is_known_asset);
}

}  // namespace qv::template_creation
