#pragma once
// Layout records: converted source slides (RawSlideLayout), template layouts made of
// components (SlideLayout, Component), merged component variants and the clustering answer.
#include <optional>
#include <string>
#include <vector>

#include "slides/slide_element.hpp"

namespace qv::slides {

struct RawSlideLayout {
  std::string id;
  std::string description;
  std::vector<SlideElement> elements;  // placed on the stage
  static void describe(rec::Describe<RawSlideLayout>& d);
};

// The result of converting a PPTX deck: one entry per source slide.
struct RawSlideLayouts {
  std::vector<RawSlideLayout> layouts;
  static void describe(rec::Describe<RawSlideLayouts>& d);
};

struct Component {
  std::string id;
  std::string description;
  Position position;                   // top-left corner on the stage
  std::vector<SlideElement> elements;  // at least one, placed relative to the component
  static void describe(rec::Describe<Component>& d);
};

struct SlideLayout {
  std::string id;
  std::string description;
  std::vector<Component> components;  // ids unique within the layout
  // Set by the built-in templates, whose boxes are drawn for their longest content: the export
  // grows a filled slide's cards and type into the room shorter content leaves. Absent on
  // layouts made from a user's file, which are drawn exactly as they are.
  std::optional<bool> size_to_content;
  static void describe(rec::Describe<SlideLayout>& d);
};

struct SlideLayouts {
  std::vector<SlideLayout> layouts;  // at least one; ids unique
  static void describe(rec::Describe<SlideLayouts>& d);
};

struct SimilarComponents {
  std::vector<long long> indices;  // at least one; non-negative and unique
  static void describe(rec::Describe<SimilarComponents>& d);
};

struct SimilarComponentsList {
  std::vector<SimilarComponents> similar_components;
  static void describe(rec::Describe<SimilarComponentsList>& d);
};

struct MergedComponent {
  std::string id;
  std::string description;
  std::vector<Component> variants;  // at least one
  static void describe(rec::Describe<MergedComponent>& d);
};

struct MergedComponents {
  std::vector<MergedComponent> components;  // ids unique
  static void describe(rec::Describe<MergedComponents>& d);
};

// Validation of stored lists that may arrive bare: a JSON list is read as the `layouts` of a
// SlideLayouts object (or the `components` of a MergedComponents object). Throws
// records::ValidationError.
SlideLayouts slide_layouts_from_json(const Json& value);
MergedComponents merged_components_from_json(const Json& value);

// The schema of SlideLayout for asking a model to propose a layout: the record's own schema
// with length hints on the ids (1-80) and descriptions (10-300) of the layout and its
// components. The hints guide the model only; the record does not enforce them.
Json slide_layout_llm_json_schema();

}  // namespace qv::slides
