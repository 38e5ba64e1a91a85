/*
 * Builds by rule the manifest that the semantic pass would otherwise get from the model, then
 * compiles it with empty flow and text-capacity plans. One component takes every element index,
 * and each semantic candidate gets an annotation with a unique name and its design or content
 * flag. The flags come from the source element's own JSON, found through the candidate's path.
 */
#include "template_creation/slide_generation/fallback_layout.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "slides/icon_weight.hpp"
#include "template_creation/bounds/safe_identifier.hpp"
#include "template_creation/bounds/semantic_paths.hpp"
#include "template_creation/compiler/semantic_layout_compiler.hpp"
#include "template_creation/slide_generation/semantic_pass.hpp"
#include "template_creation/source_slide/source_element_json.hpp"
#include "util/utf8.hpp"

namespace qv::template_creation {

namespace {

// Returns base when it is free, otherwise the first free name with a counter: title, then title_2,
// then title_3. The result is recorded in used, so the caller must pass the same set for the whole
// slide.
std::string unique_name(const std::string& base, std::set<std::string>& used) {
  if (used.insert(base).second) return base;
  for (int n = 2;; ++n) {
    const std::string suffix = std::to_string(n);
    // The base is cut to leave room for the underscore and the digits, so a numbered name does not
    // exceed SAFE_IDENTIFIER_MAX_LENGTH. Two long names may be cut to the same text, which is why
    // the candidate is checked against the set too.
    const std::string candidate = base.substr(0, SAFE_IDENTIFIER_MAX_LENGTH - 1 - suffix.size()) + "_" + suffix;
    if (used.insert(candidate).second) return candidate;
  }
}

std::string fallback_description(const std::string& description) {
  const std::string trimmed = util::utf8::strip(description);
  // Lengths are in code points after stripping: 9 characters give the stock description, 10 are
  // kept, and the text is cut at 300.
  if (util::utf8::code_point_count(trimmed) < 10) return std::string(FALLBACK_LAYOUT_DESCRIPTION);
  return util::utf8::prefix(trimmed, 300);
}

}  // namespace

SemanticSlideManifest fallback_semantic_manifest(const slides::RawSlideLayout& source_layout) {
  const Json elements = source_elements_json(source_layout);
  SemanticSlideManifest manifest;
  manifest.id = safe_identifier(source_layout.id, "slide_layout");
  manifest.description = fallback_description(source_layout.description);
  SemanticComponentManifest component;
  component.id = std::string(FALLBACK_COMPONENT_ID);
  component.description = std::string(FALLBACK_COMPONENT_DESCRIPTION);
  for (size_t i = 0; i < elements.size(); ++i) component.element_indices.push_back(static_cast<long long>(i));
  manifest.components.push_back(std::move(component));

  std::set<std::string> used;
  for (const auto& candidate : semantic_candidates(elements)) {
    const std::string path = candidate["path"].get<std::string>();
    const std::string type = candidate["type"].get<std::string>();
    const Json& element = element_at_semantic_path(elements, path);
    SemanticElementAnnotation annotation;
    annotation.path = path;
    // A candidate without a name is called after its type, so two unnamed images are offered as
    // image and image_2.
    const std::string name = candidate["current_name"].is_string() ? candidate["current_name"].get<std::string>() : "";
    annotation.name = unique_name(safe_identifier(name.empty() ? type : name, "content"), used);
    // What the source marks as design (a slide number, a footer) stays design: it is no field
    // for the deck's words.
    if (type != "image") {
      const auto decorative = element.find("decorative");
      annotation.decorative = decorative != element.end() && decorative->is_boolean() && decorative->get<bool>();
    }
    if (type == "image") {
      const auto decorative = element.find("decorative");
      // The default is the reverse of the one above: an image without a boolean flag counts as
      // decorative, and an explicit false is needed to make it content.
      annotation.decorative = decorative == element.end() || !decorative->is_boolean() || decorative->get<bool>();
      const auto is_icon = element.find("is_icon");
      annotation.is_icon = is_icon != element.end() && is_icon->is_boolean() && is_icon->get<bool>();
      if (*annotation.is_icon) {
        const auto icon_type = element.find("icon_type");
        const std::string weight = icon_type != element.end() && icon_type->is_string() ? icon_type->get<std::string>()
                                                                                        : std::string(slides::DEFAULT_ICON_TYPE);
        // A missing icon_type uses DEFAULT_ICON_TYPE, whereas a text that names no known weight
        // becomes bold.
        annotation.icon_type = records::enum_from_text<slides::IconType>(weight).value_or(slides::IconType::bold);
      }
    }
    manifest.annotations.push_back(std::move(annotation));
  }
  return manifest;
}

slides::SlideLayout fallback_slide_layout(const slides::RawSlideLayout& source_layout) {
  return compile_semantic_layout(source_layout, fallback_semantic_manifest(source_layout), FlexibleSlidePlan{},
                                 TextCapacityPlan{});
}

}  // namespace qv::template_creation
