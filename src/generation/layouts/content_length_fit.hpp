#pragma once
// Fitting a slide's content to its layout's text limits before asking the model to repair it.
// A text a smaller type size holds (its field's fit annotations, slides/text_size_fit.hpp) is
// kept whole, and the slide's fill sets it smaller. A longer one ("4,800 hives" for a
// six-character metric) is cut at the last word that fits there, and the full text goes to the
// speaker note, so that nothing said is lost and no model call is spent on what fitting mends.
// No word is cut inside: a single word is kept whole. Only string fields with a maxLength are
// touched; everything else the schema checks is left for the repair.
#include <string>
#include <vector>

#include "ai/calls/structured_output.hpp"
#include "json/json_fwd.hpp"

namespace qv::generation {

// The text cut at the last word boundary within `max_chars` code points (trailing spaces and
// punctuation that would hang at the cut dropped); a first word longer than that is kept whole
// (the text is then still over the limit). The text itself when it fits.
std::string fit_text_at_word(const std::string& text, size_t max_chars);

// Fits every string of `content` longer than the maxLength its schema gives it (through
// properties and items): kept when fitting holds it, else cut, and appends "<full text>" of each cut text to the string field
// "__speaker_note__" when the schema has one. Returns the full texts that were cut, in order.
std::vector<std::string> fit_content_lengths(Json& content, const Json& schema);

// The schema that fitted content is checked against: each text field's maxLength raised to what
// fitting holds (its longest fitted text, or a single word its line holds at the smallest size).
Json fitted_limits_schema(const Json& schema);

// The schema without the fit annotations, as the model is shown it.
Json without_fit_annotations(const Json& schema);

// The fitting step of a slide content call for the structured-output loop: fits the answer to
// `schema` (with its annotations) and answers the errors that remain by fitted_limits_schema.
ai::calls::StructuredFit slide_content_fit(const Json& schema);

}  // namespace qv::generation
