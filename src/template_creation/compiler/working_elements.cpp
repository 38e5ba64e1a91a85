/*
 * Builds the JSON copy that the compiler edits and writes the manifest's decisions onto it. The
 * copy is made first, and the other two functions change it in place, so the source slide stays as
 * it was. Both set `decorative`, so whichever runs later decides the value for an element they
 * share.
 */
#include "template_creation/compiler/working_elements.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "slides/slide_enums.hpp"
#include "slides/stored_form.hpp"
#include "template_creation/bounds/element_tree.hpp"
#include "template_creation/bounds/semantic_paths.hpp"

namespace qv::template_creation {

namespace {

bool names_known_infographic(const Json& data) {
  if (!data.is_object()) return false;
  auto type = data.find("type");
  return type != data.end() && type->is_string() &&
         records::enum_from_text<slides::InfographicType>(type->get_ref<const std::string&>()).has_value();
}

}  // namespace

Json working_elements_of(const slides::RawSlideLayout& source) {
  Json elements = Json::array();
  for (const auto& element : source.elements) elements.push_back(slides::to_stored_json(element));
  return elements;
}

void mark_unsupported_infographics_decorative(Json& elements) {
  for (Json* element : walk_element_dicts(elements)) {
    // The null default makes an element without a type simply fail the comparison.
    if (element->value("type", Json()) != "infographic") continue;
    auto data = element->find("data");
    if (data == element->end() || !names_known_infographic(*data)) (*element)["decorative"] = true;
  }
}

void apply_semantic_annotations(Json& elements, const SemanticSlideManifest& manifest) {
  for (const auto& annotation : manifest.annotations) {
    Json& element = element_at_semantic_path(elements, annotation.path.value);
    element["name"] = annotation.name.value;
    element["decorative"] = annotation.decorative;
    // When the annotation leaves `is_icon` unset, the image keeps the icon facts it already had.
    if (element.value("type", Json()) != "image" || !annotation.is_icon) continue;
    element["is_icon"] = *annotation.is_icon;
    // A false `is_icon` is still written above, but colour and icon type are then left alone.
    if (!*annotation.is_icon) continue;
    if (annotation.color) element["color"] = annotation.color->value;
    if (annotation.icon_type) element["icon_type"] = std::string(records::enum_text(*annotation.icon_type));
  }
}

}  // namespace qv::template_creation
