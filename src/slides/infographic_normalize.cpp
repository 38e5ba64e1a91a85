/*
 * Checks infographic data against the rules of its kind and returns a copy stamped with that kind.
 * normalize_infographic_data settles the type first, then passes the copy to the meter, gantt or
 * items check. The checks change nothing; the first broken rule throws ValueError, so the order of
 * the tests decides which message the caller sees.
 */
#include "slides/infographic_normalize.hpp"

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "records/record.hpp"
#include "util/utf8.hpp"

namespace qv::slides {

namespace {

using records::ValueError;

// It never returns, which is why the code after a failed test can dereference the pointers that
// were tested.
[[noreturn]] void fail(const std::string& msg) { throw ValueError(msg); }

// Booleans are JSON values of their own, so they never pass as numbers here.
bool is_number(const Json* v) { return v && v->is_number(); }

// Gives null for a missing key and also for a non-object, so callers can probe list items of any
// JSON type; the helpers below count null as a failed test.
const Json* get(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

bool non_blank_string(const Json* v) { return v && v->is_string() && !util::utf8::is_blank(v->get_ref<const std::string&>()); }

bool non_empty_list(const Json* v) { return v && v->is_array() && !v->empty(); }

void check_meter(const std::string& kind, const Json& d) {
  const Json* lo = get(d, "min_value");
  const Json* hi = get(d, "max_value");
  const Json* v = get(d, "value");
  if (!is_number(lo) || !is_number(hi) || !is_number(v))
    fail(kind + " requires numeric min_value, max_value, and value.");
  const double min = lo->get<double>(), max = hi->get<double>(), value = v->get<double>();
  // Equal bounds are refused as well, and the negated form also catches a NaN bound.
  if (!(max > min)) fail("max_value must be greater than min_value.");
  // Both ends count as inside: with bounds 0 and 100, a value of 0 or 100 passes.
  if (value < min || value > max) fail("value must be between min_value and max_value.");
}

void check_gantt(const Json& d) {
  const Json* columns = get(d, "columns");
  if (!non_empty_list(columns)) fail("gantt requires a non-empty columns array.");
  for (const auto& c : *columns)
    if (!c.is_object() || !non_blank_string(get(c, "label"))) fail("Every gantt column must contain a non-empty label.");
  const Json* rows = get(d, "rows");
  if (!non_empty_list(rows)) fail("gantt requires a non-empty rows array.");
  for (const auto& r : *rows) {
    // A row is held to less than a column: its label may be blank and its items may be empty.
    const Json* label = get(r, "label");
    const Json* items = get(r, "items");
    if (!r.is_object() || !label || !label->is_string() || !items || !items->is_array())
      fail("Every gantt row must contain label and items fields.");
  }
}

// Label strings each kind needs, in the order they are checked.
std::vector<const char*> required_labels(const std::string& kind) {
  if (kind == "pillar_framework") return {"title"};
  if (kind == "transformation_hub" || kind == "risk_matrix") return {"center_label"};
  if (kind == "before_after") return {"before_label", "after_label"};
  if (kind == "impact_effort_matrix") return {"x_axis_label", "y_axis_label", "low_label", "high_label"};
  return {};
}

void check_items_kind(const std::string& kind, const Json& d) {
  const Json* items = get(d, "items");
  if (!non_empty_list(items)) fail(kind + " requires a non-empty items array.");
  for (const char* field : required_labels(kind))
    if (!non_blank_string(get(d, field))) fail(kind + " requires a non-empty " + field + " string.");

  if ((kind == "risk_matrix" || kind == "impact_effort_matrix") && items->size() != 4)
    fail(kind + " requires exactly four items.");
  // Two, four or six items pass; an empty list was already refused above, and one or three fail
  // here.
  if (kind == "before_after" && (items->size() < 2 || items->size() % 2 != 0))
    fail("before_after requires an even number of at least two items.");

  if (kind == "conversion_funnel" || kind == "vertical_funnel") {
    for (const auto& item : *items) {
      const Json* heading = get(item, "heading");
      if (!heading || !heading->is_string() || !is_number(get(item, "value")))
        fail("Every " + kind + " item requires a heading and numeric value.");
    }
  }

  if (kind == "comparison_matrix") {
    const Json* criteria = get(d, "criteria");
    bool ok = non_empty_list(criteria);
    if (ok)
      for (const auto& c : *criteria) ok = ok && non_blank_string(&c);
    if (!ok) fail("comparison_matrix requires a non-empty criteria string array.");
    for (const auto& item : *items) {
      const Json* heading = get(item, "heading");
      const Json* values = get(item, "values");
      // Sizes are compared, not contents: criteria ["Cost", "Speed"] need exactly two values in
      // each item.
      if (!heading || !heading->is_string() || !values || !values->is_array() || values->size() != criteria->size())
        fail("Every comparison_matrix item needs one value for each criterion.");
    }
  }

  if (kind == "org_chart" || kind == "decision_tree") {
    std::set<std::string> ids;
    for (const auto& item : *items) {
      const Json* id = get(item, "id");
      // insert reports false in .second for an id already in the set, which is how duplicates are
      // caught.
      if (!id || !id->is_string() || !ids.insert(id->get<std::string>()).second)
        fail(kind + " requires a unique string id on every item.");
    }
    // A second pass, because a child may stand before its parent in the list and the set of ids
    // must be full first.
    for (const auto& item : *items) {
      const Json* parent = get(item, "parent_id");
      if (!parent || parent->is_null()) continue;
      if (!parent->is_string() || !ids.count(parent->get<std::string>()))
        fail("Every " + kind + " parent_id must reference another item id.");
    }
  }
}

}  // namespace

Json normalize_infographic_data(std::string_view type, const Json& data) {
  const std::string kind(type);
  if (!data.is_object()) fail(kind + " data must be an object.");
  // The copy keeps fields that no check looks at, and the caller's object stays untouched even
  // when a check throws.
  Json d = data;
  // A null type counts as not supplied; any other value must be the string kind itself.
  if (const Json* t = get(d, "type"); t && !t->is_null() && !(t->is_string() && t->get<std::string>() == kind))
    fail("data.type must match infographicType when it is supplied.");
  d["type"] = kind;
  if (kind == "progress_bar" || kind == "gauge") check_meter(kind, d);
  else if (kind == "gantt") check_gantt(d);
  else check_items_kind(kind, d);
  return d;
}

}  // namespace qv::slides
