/*
 * Walks the element tree of a slide and picks the parts big enough to hold a chart, table or list.
 * The payload function turns the layout into JSON once, and both the candidate list and the
 * element index are built from that same JSON. The path set returned beside the payload holds
 * exactly the candidates' paths.
 */
#include "template_creation/visual_data/visual_region_candidates.hpp"

#include <nlohmann/json.hpp>

#include "template_creation/bounds/bounds.hpp"
#include "template_creation/source_slide/source_element_json.hpp"

namespace qv::template_creation {

namespace {

bool is_visual_region_type(const std::string& type) { return type == "group" || type == "image" || type == "container"; }

// A missing or non-boolean is_icon counts as false, so such an image stays a candidate.
bool is_icon_image(const Json& element) {
  const auto is_icon = element.find("is_icon");
  return element_type(element) == "image" && is_icon != element.end() && is_icon->is_boolean() && is_icon->get<bool>();
}

}  // namespace

Json visual_data_region_candidates(const Json& elements) {
  Json candidates = Json::array();
  walk_source_elements(elements, [&](const std::string& path, const Json& element) {
    const std::string type = element_type(element);
    if (!is_visual_region_type(type) || is_icon_image(element)) return;
    const MaybeBounds bounds = element_bounds(element);
    // Elements without bounds are skipped; both limits are inclusive, so 24 x 12 passes and 200 x
    // 11 does not.
    if (!bounds || bounds->width < VISUAL_REGION_MIN_WIDTH || bounds->height < VISUAL_REGION_MIN_HEIGHT) return;
    const auto name = element.find("name");
    candidates.push_back(Json{
        {"path", path},
        {"type", type},
        {"name", name != element.end() && name->is_string() ? *name : Json(nullptr)},
        {"position", Json{{"x", bounds->x}, {"y", bounds->y}}},
        {"size", Json{{"width", bounds->width}, {"height", bounds->height}}},
        {"content_preview", type == "image" ? element_content_preview(element) : Json(nullptr)},
    });
  });
  return candidates;
}

std::pair<Json, std::set<std::string>> visual_data_generation_payload(const slides::RawSlideLayout& source_layout) {
  const Json elements = source_elements_json(source_layout);
  Json candidates = visual_data_region_candidates(elements);
  std::set<std::string> paths;
  // The paths must be read here, before the candidates are moved into the payload below.
  for (const auto& candidate : candidates) paths.insert(candidate["path"].get<std::string>());
  Json payload{
      {"source_layout", Json{{"id", source_layout.id}, {"description", source_layout.description}}},
      {"indexed_elements", indexed_elements_payload(elements)},
      {"visual_region_candidates", std::move(candidates)},
  };
  return {std::move(payload), std::move(paths)};
}

}  // namespace qv::template_creation
