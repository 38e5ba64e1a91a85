#pragma once
// The field types shared by the plan records that the vision model fills.
#include "template_creation/plan/constrained_text.hpp"

namespace qv::template_creation {

// The address of one element of a converted source slide: a top-level element by index,
// followed by any number of ".child" or ".children.<j>" steps.
using SemanticElementPath = ConstrainedText<10, 240, R"(^elements\.\d+(?:\.(?:child|children\.\d+))*$)">;

// "#" and six hex digits.
using HexColor = ConstrainedText<0, 0, "^#[0-9A-Fa-f]{6}$">;

// Lower-case snake_case that begins with a letter, 1 to 80 characters.
using Identifier = ConstrainedText<1, 80, "^[a-z][a-z0-9_]*$">;

// A non-empty text of at most 2000 characters (one text-list item).
using ItemText = ConstrainedText<1, 2000>;

}  // namespace qv::template_creation
