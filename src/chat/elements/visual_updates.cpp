/*
 * Applies partial updates to chart, vector and infographic elements. Charts are handed on whole to
 * apply_chart_content_update, while vectors and infographics are merged here and then validated as
 * merged, together with the fields the update left alone. Infographic data has its keys renamed
 * before the merge, so that both spellings of a key reach the same stored field.
 */
#include "chat/elements/visual_updates.hpp"

#include <array>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "chat/elements/chart_normalize.hpp"
#include "chat/elements/element_validation.hpp"
#include "chat/elements/json_values.hpp"

namespace qv::chat {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kInfographicDataKeyAliases{{
    {"afterLabel", "after_label"},
    {"beforeLabel", "before_label"},
    {"centerImage", "center_image"},
    {"centerLabel", "center_label"},
    {"highLabel", "high_label"},
    {"lowLabel", "low_label"},
    {"maxValue", "max_value"},
    {"minValue", "min_value"},
    {"parentId", "parent_id"},
    {"startColor", "start_color"},
    {"textColor", "text_color"},
    {"xAxisLabel", "x_axis_label"},
    {"yAxisLabel", "y_axis_label"},
}};

std::string stored_key(const std::string& key) {
  for (const auto& [given, stored] : kInfographicDataKeyAliases)
    if (key == given) return std::string(stored);
  return key;
}

// This works as an allow list: other keys in a vector update are ignored.
constexpr std::array<std::string_view, 7> kVectorUpdateKeys{"shape",        "points",       "closed",    "curve",
                                                            "corner_radii", "start_marker", "end_marker"};

}  // namespace

Json map_infographic_data_keys(const Json& data) {
  if (data.is_object()) {
    Json out = Json::object();
    // Keys are renamed at every depth: {"items": [{"parentId": 1}]} becomes {"items":
    // [{"parent_id": 1}]}. When one object holds both spellings, the one visited later wins.
    for (const auto& [key, value] : data.items()) out[stored_key(key)] = map_infographic_data_keys(value);
    return out;
  }
  if (data.is_array()) {
    Json out = Json::array();
    for (const auto& value : data) out.push_back(map_infographic_data_keys(value));
    return out;
  }
  return data;
}

void update_chart_element(Json& element, const Json& chart, const Json& theme) {
  apply_chart_content_update(element, chart, theme);
}

void update_vector_element(Json& element, const Json& vector) {
  for (auto key : kVectorUpdateKeys)
    if (const Json* v = member(vector, key)) element[std::string(key)] = *v;
  validate_vector_element(element);
}

void update_infographic_element(Json& element, const Json& infographic) {
  if (const Json* data = member(infographic, "data"); data && !data->is_null()) {
    const Json* old = member(element, "data");
    Json merged = old && old->is_object() ? *old : Json::object();
    // Renaming has to come before the merge: {"value": 10, "max_value": 100} updated with
    // {"maxValue": 200} keeps value 10 and sets max_value to 200, where an unmapped key would be
    // added beside the old one. The merge covers only the top level, so a nested object or list is
    // replaced whole.
    const Json mapped = map_infographic_data_keys(*data);
    if (mapped.is_object())
      for (const auto& [key, value] : mapped.items()) merged[key] = value;
    element["data"] = std::move(merged);
  }
  // Colours are replaced as a whole and not merged; null leaves the stored ones in place.
  if (const Json* colors = member(infographic, "colors"); colors && !colors->is_null()) element["colors"] = *colors;
  validate_infographic_element(element);
}

}  // namespace qv::chat
