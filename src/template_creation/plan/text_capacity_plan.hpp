#pragma once
// The text-capacity pass's answer: how far existing text boxes may grow (in characters
// sideways and lines up or down) and how their text is aligned. The growth is only a wish;
// the text-capacity rules decide how much free room a box really gets.
#include <string>
#include <vector>

#include "template_creation/plan/plan_field_types.hpp"

namespace qv::template_creation {

namespace rec = qv::records;

using HorizontalAlignmentChange = TextChoice<"preserve", "left", "center", "right", "justify">;
using VerticalAlignmentChange = TextChoice<"preserve", "top", "middle", "bottom">;

struct TextCapacityAdjustment {
  SemanticElementPath path;
  long long left_characters = 0, right_characters = 0;
  long long top_lines = 0, bottom_lines = 0;
  HorizontalAlignmentChange horizontal_alignment;
  VerticalAlignmentChange vertical_alignment;
  static void describe(rec::Describe<TextCapacityAdjustment>& d);
};

// An empty plan is the neutral answer: no text box changes.
struct TextCapacityPlan {
  std::vector<TextCapacityAdjustment> adjustments;
  static void describe(rec::Describe<TextCapacityPlan>& d);
};

// The older answer form {"path", "expand": [directions], "max_lines"} in the current form: 200
// characters for a listed horizontal direction, max_lines lines (0 when absent or null) for a
// listed vertical one, both alignments "preserve". Any other value is returned unchanged.
Json upgrade_text_capacity_adjustment(const Json& raw);

}  // namespace qv::template_creation
