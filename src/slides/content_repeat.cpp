/*
 * Decides whether sibling node sets have one shape and builds the array schema for them.
 * find_repeat tries the sets as they are and, when each holds one like-named node, again with the
 * fields flattened out of their wrapping objects. Each try removes name tokens under one strategy
 * at a time, builds an item schema per set and compares it with the first set's. The first
 * strategy that makes them equal wins, and its item schema is what repeat_array_schema wraps.
 */
#include "slides/content_repeat.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "slides/content_names.hpp"

namespace qv::slides {

namespace {

enum class Strategy { numeric, plain, prefix };
// Tried in this order, and the first match decides the token. Plain removes nothing and so needs
// names that already agree; prefix comes last and drops the leading word, so "left_title" and
// "right_title" both become "title".
constexpr Strategy kStrategies[] = {Strategy::numeric, Strategy::plain, Strategy::prefix};

std::optional<std::string> name_token(const std::string& name, Strategy s) {
  if (s == Strategy::numeric) return numeric_name_token(name);
  if (s == Strategy::prefix) return prefix_name_token(name);
  return std::nullopt;
}

// The set's token: the one token that every tokened name of the set shares; "" for none.
std::string set_token(const ContentNodes& set, Strategy s) {
  // Names without a token are passed over, so "card_1_title", "card_1_body" and "note" give "_1",
  // while "item_1" and "item_2" in one set disagree and give "".
  std::optional<std::string> token;
  for (const auto& node : set) {
    auto t = name_token(node.name, s);
    if (!t) continue;
    if (token && *token != *t) return "";
    token = std::move(t);
  }
  return token.value_or("");
}

// Paths differ between children and say nothing of shape; names lose the child's token.
Json rewrite(const Json& schema, const std::string& token) {
  if (schema.is_array()) {
    Json out = Json::array();
    for (const auto& v : schema) out.push_back(rewrite(v, token));
    return out;
  }
  if (!schema.is_object()) return schema;
  Json out = Json::object();
  for (const auto& [key, value] : schema.items()) {
    if (key == "x-element-path") continue;
    if (key == "properties" && value.is_object()) {
      Json props = Json::object();
      for (const auto& [name, sub] : value.items()) {
        // The key, its entry in `required` and its title all lose the same token, which keeps the
        // schema consistent and stops a title such as "Card 2 Name" from making equal shapes
        // differ.
        const std::string renamed = remove_first(name, token);
        Json s = rewrite(sub, token);
        if (s.is_object() && s.contains("title")) s["title"] = content_field_title(renamed);
        props[renamed] = std::move(s);
      }
      out[key] = std::move(props);
    } else if (key == "required" && value.is_array()) {
      Json req = Json::array();
      for (const auto& r : value) req.push_back(r.is_string() ? Json(remove_first(r.get<std::string>(), token)) : r);
      out[key] = std::move(req);
    } else {
      out[key] = rewrite(value, token);
    }
  }
  return out;
}

Json item_schema(const ContentNodes& set, const std::string& token) {
  // A lone object node is itself the item; other sets are wrapped in an object, so a child with a
  // single text still gives an object with one property.
  const bool single_object =
      set.size() == 1 && set[0].schema.is_object() && set[0].schema.value("type", Json()) == Json("object");
  Json item = rewrite(single_object ? set[0].schema : object_schema_of_nodes(set), token);
  // rewrite renames only titles found under `properties`, so the outer title of a lone node is set
  // here.
  if (!token.empty() && set.size() == 1 && item.is_object()) {
    if (auto t = item.find("title"); t != item.end() && t->is_string())
      *t = content_field_title(remove_first(set[0].name, token));
  }
  return item;
}

// The form two item schemas are compared in: key order, paths and the order of `enum` and
// `required` strings do not count.
nlohmann::json comparable(const Json& v, bool sort_strings = false) {
  if (v.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, value] : v.items()) {
      if (key == "x-element-path") continue;
      out[key] = comparable(value, key == "enum" || key == "required");
    }
    return out;
  }
  if (v.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    bool all_strings = true;
    for (const auto& item : v) {
      out.push_back(comparable(item));
      all_strings = all_strings && item.is_string();
    }
    if (sort_strings && all_strings) std::sort(out.begin(), out.end());
    return out;
  }
  return nlohmann::json(v);
}

Json without_nulls(const Json& v) {
  if (v.is_object()) {
    Json out = Json::object();
    for (const auto& [key, value] : v.items())
      if (!value.is_null()) out[key] = without_nulls(value);
    return out;
  }
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& item : v) out.push_back(without_nulls(item));
    return out;
  }
  return v;
}

std::optional<FoundRepeat> try_strategies(const std::vector<ContentNodes>& sets, bool require_unique_names) {
  for (Strategy s : kStrategies) {
    std::vector<std::string> tokens;
    for (const auto& set : sets) tokens.push_back(set_token(set, s));
    // Flattening can bring like names from different depths together in one set. After token
    // removal they could overwrite each other as properties, so a strategy that leaves duplicates
    // within a set is passed over.
    if (require_unique_names) {
      bool unique = true;
      for (size_t i = 0; i < sets.size() && unique; ++i) {
        std::set<std::string> names;
        for (const auto& node : sets[i]) unique = unique && names.insert(remove_first(node.name, tokens[i])).second;
      }
      if (!unique) continue;
    }
    const Json first = item_schema(sets[0], tokens[0]);
    const nlohmann::json first_form = comparable(first);
    bool equal = true;
    for (size_t i = 1; i < sets.size() && equal; ++i) equal = comparable(item_schema(sets[i], tokens[i])) == first_form;
    if (equal) return FoundRepeat{without_nulls(first), tokens[0]};
  }
  return std::nullopt;
}

// The field nodes below a node, depth first through object schemas; arrays are dropped.
void collect_fields(const ContentNode& node, ContentNodes& out) {
  const Json& s = node.schema;
  if (!s.is_object()) return;
  // This test comes before the object test, so a field whose schema is itself an object or array,
  // such as a chart or text list, is kept whole.
  if (s.contains("x-element-type")) {
    out.push_back(node);
    return;
  }
  if (s.value("type", Json()) != Json("object")) return;
  auto props = s.find("properties");
  if (props == s.end() || !props->is_object()) return;
  for (const auto& [name, sub] : props->items()) collect_fields({name, sub}, out);
}

// One node per child, all of one name (or one name once the numeric token is gone).
bool single_nodes_of_one_name(const std::vector<ContentNodes>& sets) {
  auto bare = [](const std::string& n) { return remove_first(n, numeric_name_token(n).value_or("")); };
  bool same = true, same_bare = true;
  for (const auto& set : sets) {
    if (set.size() != 1) return false;
    same = same && set[0].name == sets[0][0].name;
    same_bare = same_bare && bare(set[0].name) == bare(sets[0][0].name);
  }
  return same || same_bare;
}

std::optional<long long> whole_number(const Json* element, const char* key) {
  if (!element || !element->is_object()) return std::nullopt;
  auto it = element->find(key);
  if (it == element->end()) return std::nullopt;
  if (it->is_number_integer() && it->get<long long>() >= 0) return it->get<long long>();
  if (it->is_number_float()) {
    // 3.0 counts as 3; a negative or fractional value gives none. Below 9e15 a double holds whole
    // numbers exactly and the cast fits in long long.
    const double v = it->get<double>();
    if (v >= 0 && std::floor(v) == v && v < 9e15) return static_cast<long long>(v);
  }
  return std::nullopt;
}

}  // namespace

std::optional<FoundRepeat> find_repeat(const std::vector<ContentNodes>& sets, const Json* flow_element) {
  if (sets.empty()) return std::nullopt;
  for (const auto& set : sets)
    if (set.empty()) return std::nullopt;
  if (sets.size() < 2) {
    // A flex or grid with room for more children repeats its single child.
    const Json* max = nullptr;
    if (flow_element && flow_element->is_object())
      if (auto it = flow_element->find("max_children"); it != flow_element->end()) max = &*it;
    // With one child the limit must be above 1; a missing or non-numeric `max_children`, or a null
    // flow element, means no repeat.
    if (!max || !max->is_number() || !(max->get<double>() > static_cast<double>(sets.size()))) return std::nullopt;
  }
  // The whole shape goes first because flattening drops nested arrays and grouping, which the item
  // schema keeps when the children already agree.
  if (auto found = try_strategies(sets, false)) return found;
  if (!single_nodes_of_one_name(sets)) return std::nullopt;
  std::vector<ContentNodes> flat(sets.size());
  for (size_t i = 0; i < sets.size(); ++i) {
    collect_fields(sets[i][0], flat[i]);
    // A child with no fields left has nothing to repeat.
    if (flat[i].empty()) return std::nullopt;
  }
  return try_strategies(flat, true);
}

Json repeat_array_schema(Json item_schema, size_t child_count, const Json* flow_element) {
  Json s{{"type", "array"}};
  if (flow_element) {
    if (auto min = whole_number(flow_element, "min_children")) s["minItems"] = *min;
    if (auto max = whole_number(flow_element, "max_children")) s["maxItems"] = *max;
  } else {
    // Five children give 2 to 5 items. Without a flow element find_repeat needs two or more sets,
    // so for a repeat it found the minimum is at least 1.
    s["minItems"] = static_cast<long long>(child_count / 2);
    s["maxItems"] = static_cast<long long>(child_count);
  }
  s["items"] = std::move(item_schema);
  return s;
}

}  // namespace qv::slides
