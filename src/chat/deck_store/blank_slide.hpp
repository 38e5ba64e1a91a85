#pragma once
// The blank slide: an empty tree with a white background vector, which the chat puts in place
// of the last slide of a deck when that one is deleted, so a deck never ends up without slides.
#include <string_view>

#include "core/db/models/presentation_models.hpp"
#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr std::string_view BLANK_SLIDE_LAYOUT_ID = "__blank_slide__";

// A fresh copy of the blank slide tree (BLANK_TEMPLATE_LAYOUT): id "__blank_slide__",
// description "Empty slide.", background "#FFFFFF", no components, and one slide-level white
// polygon over the whole stage. The vector carries no `decorative` key.
Json blank_slide_ui();

// A new, unsaved blank slide row of deck `presentation_id` at `index`: the layout group of
// `source_slide` trimmed, else the deck's layout group (when the deck is known), else
// "presentation"; layout "__blank_slide__", empty content, empty speaker note, the blank tree.
core::db::SlideModel create_blank_slide_from_reference(const std::string& presentation_id,
                                                       const core::db::PresentationModel* presentation,
                                                       const core::db::SlideModel* source_slide, long long index);

}  // namespace qv::chat
