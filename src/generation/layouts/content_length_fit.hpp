#pragma once
// Fitting a slide's content to its layout's text limits before asking the model to repair it:
// a text longer than its field allows ("4,800 hives" for a six-character metric) is cut at the
// last word that fits, and the full text goes to the speaker note, so that nothing said is lost
// and no model call is spent on what a cut mends. Only string fields with a maxLength are
// touched; everything else the schema checks is left for the repair.
#include <string>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::generation {

// The text cut at the last word boundary within `max_chars` code points (trailing spaces and
// punctuation that would hang at the cut dropped); a first word longer than that is cut inside
// it. The text itself when it fits.
std::string fit_text_at_word(const std::string& text, size_t max_chars);

// Cuts every string of `content` longer than the maxLength its schema gives it (through
// properties and items), and appends "<full text>" of each cut text to the string field
// "__speaker_note__" when the schema has one. Returns the full texts that were cut, in order.
std::vector<std::string> fit_content_lengths(Json& content, const Json& schema);

}  // namespace qv::generation
