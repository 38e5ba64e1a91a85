#pragma once
// The semantic pass's answer: which source elements form which component, and the name and
// role of every editable candidate. Components refer to source elements by index only.
#include <optional>
#include <string>
#include <vector>

#include "slides/icon_weight.hpp"
#include "template_creation/plan/plan_field_types.hpp"

namespace qv::template_creation {

namespace rec = qv::records;

struct SemanticElementAnnotation {
  SemanticElementPath path;
  Identifier name;
  bool decorative = false;
  std::optional<bool> is_icon;
  std::optional<HexColor> color;
  std::optional<slides::IconType> icon_type;
  static void describe(rec::Describe<SemanticElementAnnotation>& d);
};

struct SemanticComponentManifest {
  Identifier id;
  std::string description;
  std::vector<long long> element_indices;
  std::optional<std::vector<std::vector<long long>>> repeated_items;
  static void describe(rec::Describe<SemanticComponentManifest>& d);
};

struct SemanticSlideManifest {
  Identifier id;
  std::string description;
  std::vector<SemanticComponentManifest> components;
  std::vector<SemanticElementAnnotation> annotations;
  static void describe(rec::Describe<SemanticSlideManifest>& d);
};

}  // namespace qv::template_creation
