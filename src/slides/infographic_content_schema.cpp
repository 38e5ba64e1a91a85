/*
 * Builds JSON Schema objects for infographic data from small schema builders.
 * infographic_content_schema reads the kind from the element and wraps the schema that
 * infographic_data_schema makes for it. That one picks a branch by kind and fills properties and
 * required side by side, drawing item shapes from item_schema and label names from labels_of.
 */
#include "slides/infographic_content_schema.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "slides/infographic_catalog.hpp"

namespace qv::slides {

namespace {

Json plain_string_schema() { return Json{{"type", "string"}}; }
Json nullable_string_schema() { return Json{{"type", Json::array({"string", "null"})}}; }
Json number_schema() { return Json{{"type", "number"}}; }

// A limit of 0 means no limit and leaves the keyword out: array_of(x, 1) sets minItems to 1 and no
// maxItems.
Json array_of(Json items, int min_items = 0, int max_items = 0) {
  Json s{{"type", "array"}, {"items", std::move(items)}};
  if (min_items > 0) s["minItems"] = min_items;
  if (max_items > 0) s["maxItems"] = max_items;
  return s;
}

// A closed object schema; `required` is left out when nothing is required.
Json object_of(Json properties, Json required = Json::array()) {
  // With additionalProperties false a validator refuses fields not listed, so a new field must be
  // added to properties before data may carry it.
  Json s{{"type", "object"}, {"additionalProperties", false}, {"properties", std::move(properties)}};
  if (!required.empty()) s["required"] = std::move(required);
  return s;
}

// The common item of the item kinds: every field optional.
Json text_item_properties() {
  Json icon = object_of(Json{{"url", plain_string_schema()}, {"color", plain_string_schema()}},
                        Json::array({"url", "color"}));
  return Json{{"heading", plain_string_schema()},
              {"description", plain_string_schema()},
              {"label", plain_string_schema()},
              {"focus", plain_string_schema()},
              {"icon", std::move(icon)}};
}

Json item_schema(std::string_view kind) {
  Json props = text_item_properties();
  Json required = Json::array();
  if (kind == "org_chart" || kind == "decision_tree") {
    props["id"] = plain_string_schema();
    props["parent_id"] = nullable_string_schema();
    // parent_id stays out of the required list because a root item has no parent; null is accepted
    // too.
    required = Json::array({"id", "heading"});
  } else if (kind == "conversion_funnel" || kind == "vertical_funnel") {
    props["value"] = number_schema();
    required = Json::array({"value", "heading"});
  } else if (kind == "mind_map") {
    // One level of children, each a plain text item.
    props["items"] = array_of(object_of(text_item_properties()));
  } else if (kind == "comparison_matrix") {
    // The schema does not tie the number of values to the number of criteria; the normaliser
    // compares the two counts.
    props["values"] = array_of(plain_string_schema());
    required = Json::array({"heading", "values"});
  }
  return object_of(std::move(props), std::move(required));
}

Json gantt_point() {
  Json column{{"type", "integer"}, {"minimum", 0}};
  Json offset{{"type", "number"}, {"minimum", 0}, {"maximum", 1}};
  return object_of(Json{{"column", std::move(column)}, {"offset", std::move(offset)}},
                   Json::array({"column", "offset"}));
}

// Required label texts of the kinds that show them, in the order the kinds check them.
Json labels_of(std::string_view kind) {
  // Must match required_labels in the normaliser, or the schema would ask for other labels than
  // the check does.
  if (kind == "pillar_framework") return Json::array({"title"});
  if (kind == "transformation_hub" || kind == "risk_matrix") return Json::array({"center_label"});
  if (kind == "before_after") return Json::array({"before_label", "after_label"});
  if (kind == "impact_effort_matrix") return Json::array({"x_axis_label", "y_axis_label", "low_label", "high_label"});
  return Json::array();
}

}  // namespace

// The kind is not checked here: a name outside the catalogue falls through to the last branch and
// gets plain text items.
Json infographic_data_schema(std::string_view kind) {
  Json props = Json::object();
  props["type"] = Json{{"type", "string"}, {"const", std::string(kind)}};
  Json required = Json::array({"type"});
  // Adds a field to both lists at once, so a required name cannot lack its schema; optional fields
  // are set on props directly.
  auto require = [&](const char* key, Json schema) {
    props[key] = std::move(schema);
    required.push_back(key);
  };
  if (is_meter_infographic(kind)) {
    require("min_value", number_schema());
    require("max_value", number_schema());
    require("value", number_schema());
  } else if (kind == "gantt") {
    require("columns", array_of(object_of(Json{{"label", plain_string_schema()}}, Json::array({"label"})), 1));
    Json bar = object_of(Json{{"name", plain_string_schema()}, {"start", gantt_point()}, {"end", gantt_point()}},
                         Json::array({"name", "start", "end"}));
    Json row = object_of(Json{{"label", plain_string_schema()}, {"items", array_of(std::move(bar))}},
                         Json::array({"label", "items"}));
    require("rows", array_of(std::move(row), 1));
  } else if (kind == "comparison_matrix") {
    require("criteria", array_of(plain_string_schema(), 1));
    require("items", array_of(item_schema(kind), 1));
  } else {
    const bool funnel = kind == "conversion_funnel" || kind == "vertical_funnel";
    // Funnels get 1 to 8 items; the other kinds pass 0 and so have no upper limit.
    require("items", array_of(item_schema(kind), 1, funnel ? FUNNEL_MAX_ITEMS : 0));
    for (const auto& label : labels_of(kind)) require(label.get_ref<const std::string&>().c_str(), plain_string_schema());
    if (kind == "radial_cycle") props["center_image"] = nullable_string_schema();
    if (kind == "customer_journey") props["start_color"] = nullable_string_schema();
  }
  return object_of(std::move(props), std::move(required));
}

Json infographic_content_schema(const Json& infographic) {
  Json data;
  const Json* d = nullptr;
  if (infographic.is_object())
    if (auto it = infographic.find("data"); it != infographic.end() && it->is_object()) d = &*it;
  // Stays empty when data or its type is missing or of the wrong JSON type; no catalogue kind has
  // an empty name, so the fallback below is taken.
  std::string kind;
  if (d)
    if (auto t = d->find("type"); t != d->end() && t->is_string()) kind = t->get<std::string>();
  // The const on type keeps the two alternatives apart, so data can match at most one, as oneOf
  // demands.
  if (INFOGRAPHIC_BY_TYPE.contains(kind)) data = infographic_data_schema(kind);
  else data = Json{{"oneOf", Json::array({infographic_data_schema("progress_bar"), infographic_data_schema("gauge")})}};
  return object_of(Json{{"data", std::move(data)}}, Json::array({"data"}));
}

}  // namespace qv::slides
