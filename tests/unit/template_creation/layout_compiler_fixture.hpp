/*
 * Builds test input in one direction: plain numbers and names become JSON, and JSON becomes typed
 * records through records::parse. Element builders feed the slide, while item builders nest into
 * flows, flows into regions and regions into a plan. The way back, from a record to JSON, serves
 * the checks, which compare stored fields instead of record members.
 */
#pragma once
// Small source slides for the layout compiler tests: elements in their stored JSON form,
// records built from them the way the per-slide driver builds its inputs.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/record.hpp"
#include "slides/slide_layout.hpp"
#include "slides/stored_form.hpp"
#include "template_creation/plan/flexible_slide_plan.hpp"
#include "template_creation/plan/semantic_manifest.hpp"
#include "template_creation/plan/text_capacity_plan.hpp"

namespace qv::template_creation::compiler_fixture {

inline Json box(double x, double y, double w, double h) {
  return {{"position", {{"x", x}, {"y", y}}}, {"size", {{"width", w}, {"height", h}}}};
}

inline Json text(double x, double y, double w, double h, const std::string& name, const std::string& content = "Text") {
  // Expected values in the tests rest on these defaults. The font size of 20 goes with the 24 px
  // line and the 11.6 px character they calculate with, and a max_length of 10 is low enough to
  // show when the compiler raises it.
  Json t = {{"type", "text"},      {"font", {{"size", 20}}}, {"runs", Json::array({{{"text", content}}})},
            {"decorative", false}, {"name", name},           {"max_length", 10},
            {"min_length", 1}};
  t.update(box(x, y, w, h));
  return t;
}

inline Json image(double x, double y, double w, double h, const std::string& name, bool decorative = false,
                  bool is_icon = false) {
  Json i = {{"type", "image"},  {"data", "https://example.test/" + name + ".png"},
            {"fit", "contain"}, {"decorative", decorative},
            {"name", name},     {"is_icon", is_icon}};
  i.update(box(x, y, w, h));
  return i;
}

// A filled rectangle drawn by its corner points.
inline Json rect(double x, double y, double w, double h) {
  // There is no position or size, so the bounds have to come from the points, which start at the
  // top left corner and go round. Without a name or a decorative flag, a rectangle needs no
  // annotation.
  return {
      {"type", "vector"},
      {"closed", true},
      {"points",
       Json::array(
           {{{"x", x}, {"y", y}}, {{"x", x + w}, {"y", y}}, {{"x", x + w}, {"y", y + h}}, {{"x", x}, {"y", y + h}}})},
      {"fill", {{"color", "#EEEEEE"}}}};
}

inline Json line(double x1, double y1, double x2, double y2) {
  return {{"type", "vector"},
          {"points", Json::array({{{"x", x1}, {"y", y1}}, {{"x", x2}, {"y", y2}}})},
          {"stroke", {{"color", "#000000"}, {"width", 1}}}};
}

inline slides::RawSlideLayout source(const Json& elements) {
  return records::parse<slides::RawSlideLayout>(
      Json{{"id", "source_slide"}, {"description", "A converted source slide"}, {"elements", elements}});
}

// Indices count the source elements from zero. They are not checked here, so a test can name an
// element that does not exist and see the compiler refuse it.
struct ComponentIndices {
  std::string id;
  std::vector<long long> indices;
};

// Annotations as [path, name] pairs, all editable.
inline SemanticSlideManifest manifest(const std::vector<ComponentIndices>& components,
                                      const std::vector<std::pair<std::string, std::string>>& annotations = {}) {
  Json c = Json::array();
  for (const auto& entry : components)
    c.push_back({{"id", entry.id},
                 {"description", "Component " + entry.id + " of the slide"},
                 {"element_indices", entry.indices}});
  Json a = Json::array();
  for (const auto& [path, name] : annotations) a.push_back({{"path", path}, {"name", name}, {"decorative", false}});
  // The id and the description come back as those of the compiled layout.
  return records::parse<SemanticSlideManifest>(Json{{"id", "compiled_layout"},
                                                    {"description", "The compiled layout of the slide"},
                                                    {"components", c},
                                                    {"annotations", a}});
}

inline FlexibleSlidePlan flexible(const Json& regions = Json::array()) {
  return records::parse<FlexibleSlidePlan>(Json{{"regions", regions}});
}

inline TextCapacityPlan text_capacity(const Json& adjustments = Json::array()) {
  return records::parse<TextCapacityPlan>(Json{{"adjustments", adjustments}});
}

// A flow item has one of two forms: indices of source elements, or the id of another flow in the
// same region. Several indices in one leaf make a single item, such as a card with its background,
// title and body.
inline Json leaf(const std::vector<long long>& indices) { return {{"indices", indices}}; }
inline Json nested(const std::string& flow_id) { return {{"flow_id", flow_id}}; }

inline Json flow(const std::string& id, const std::string& mode, const Json& items, const std::string& name = "") {
  return {{"id", id}, {"name", name.empty() ? id : name}, {"mode", mode}, {"items", items}};
}

// The root names one flow of the list; the others are reached from it through nested items.
inline Json region(const std::string& component_id, const std::string& root, const Json& flows) {
  return {{"component_id", component_id}, {"root_flow_id", root}, {"flows", flows}};
}

template <class Record>
Json stored(const Record& record) {
  return slides::to_stored_json(record);
}

}  // namespace qv::template_creation::compiler_fixture
