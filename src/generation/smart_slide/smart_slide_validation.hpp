#pragma once
// Acceptance of Smart slide HTML. Every fragment is cleaned first (smart_slide_sanitizer.hpp),
// then refused when it breaks the slide contract: one <section> root on a 1280x720 canvas,
// every chart canvas initialised, no scrolling or clipped text, no more text than its kind of
// slide holds, and no layout risk the inspector sees. Refusals are HTTP 400 failures whose
// detail is written for the model, which gets it back as feedback for its next attempt.
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::generation {

inline constexpr std::string_view SMART_SLIDE_LAYOUT = "smart-html";

// Density limits of one slide kind: visible words and characters at most.
struct DensityLimit {
  int words;
  int characters;
};

// The cleaned fragment; web::HttpError 400 with the reason otherwise. Null counts as the empty
// text, any other non-text value as its JSON text.
std::string normalize_smart_slide_html(const Json& value);

// One accepted slide.
struct SmartSlide {
  std::string title;
  std::string html;
  std::string speaker_note;  // always empty: smart slides carry no notes
  std::string slide_type;    // case-folded data-slide-type, "content" when absent
};

// Cleans and accepts the fragment for position `index` (from 0) of the deck.
SmartSlide _slide_from_html(const Json& value, int index);

// Title and table-of-contents slides only where the deck wants them: HttpError 400 otherwise.
void _validate_slide_position(const SmartSlide& slide, int index, bool include_title_slide,
                              bool include_table_of_contents);

}  // namespace qv::generation
