#pragma once
// The empty deck that "create blank" stores: one white slide the editor can build on.
#include <string>

#include "core/db/models/presentation_models.hpp"
#include "json/json_fwd.hpp"

namespace qv::generation {

// A fresh copy of the blank slide tree: id "__blank_slide__", "Empty slide.", white background,
// no components, and one decorative white polygon over the whole 1280x720 stage.
Json blank_slide_tree();

// An unsaved v2 deck "Untitled Presentation" of one slide, in English, without layout payload,
// fonts or title slide.
core::db::PresentationModel blank_presentation();

// Its one unsaved slide: layout group "blank", layout "__blank_slide__", index 0, empty content
// and speaker note, the blank tree.
core::db::SlideModel blank_deck_slide(const std::string& presentation_id);

}  // namespace qv::generation
