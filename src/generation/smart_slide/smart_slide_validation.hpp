#pragma once
// Acceptance of Smart slide HTML. Every fragment is cleaned first (smart_slide_sanitizer.hpp),
// then refused when it breaks the slide contract: one <section> root on a 1280x720 canvas,
// every chart canvas initialised, no scrolling or clipped text, no more text than its kind of
// slide holds, and no layout risk the inspector sees. Refusals are HTTP 400 failures whose
// detail is written for the model, which gets it back as feedback for its next attempt.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_fwd.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

inline constexpr std::string_view SMART_SLIDE_LAYOUT = "smart-html";

// Density limits of one slide kind: visible words and characters at most.
struct DensityLimit {
  int words;
  int characters;
};

inline constexpr size_t SMART_RETRY_FEEDBACK_LENGTH = 1200;  // characters of the failure text

// The words that hand a refusal's detail back to the model on its next attempt; "" for none.
std::string smart_retry_feedback(const std::optional<std::string>& failure_text);

// The cleaned fragment; web::HttpError 400 with the reason otherwise. Null counts as the empty
// text, any other non-text value as its JSON text.
std::string normalize_smart_slide_html(const Json& value);

// The 400 refusal of a slide whose chart canvas is left without its script, naming what of the
// script could not be kept and why. The model mends it by writing the chart in the form that is
// kept, so a caller may ask again on it where other refusals end the request.
struct ChartScriptRefused : web::HttpError {
  using web::HttpError::HttpError;
};

// The cleaned fragment with what its charts lost on the way (parts of their scripts left out,
// ChartScriptNotes::chart_notes), refused as normalize_smart_slide_html refuses.
struct NormalizedSmartSlide {
  std::string html;
  std::vector<std::string> chart_notes;
};
NormalizedSmartSlide normalized_smart_slide(const Json& value);

// What the model is told of chart-script parts left out of a slide that kept its charts: each
// part and why, and the form that is kept whole.
std::string chart_parts_left_out(const std::vector<std::string>& chart_notes);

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
