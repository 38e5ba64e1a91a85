#pragma once
// A template is for decks with words: one whose slides, layouts and masters hold no text box,
// list or table anywhere would make decks that drop every word of the outline, so it is
// refused with a message that says what the file lacks.
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::template_creation {

inline constexpr std::string_view NO_TEXT_SLOT_MESSAGE =
    "The template has no place for text: none of its slides, slide layouts or slide masters holds a text box, "
    "text placeholder, list or table. Add title and body placeholders to its layouts (or text boxes to its "
    "slides) and upload it again.";

// Whether any element below `layouts` (any depth, groups included) is a text, text list or
// table that is not marked decorative.
bool holds_text_slot(const Json& layouts);

// 400 NO_TEXT_SLOT_MESSAGE when `layouts` hold no text slot.
void require_text_slot(const Json& layouts);

}  // namespace qv::template_creation
