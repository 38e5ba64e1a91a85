#pragma once
// Arguments that carry JSON as text (a slide's content, an element, a component). Models write
// such text with the usual faults, so it is first read leniently and only then strictly; the
// strict reader's failure is what the model is told.
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::chat {

// The value of a JSON text: the lenient reading, else the strict one. Throws
// records::ValueError with the strict reader's message when neither reads it.
Json read_json_text_argument(std::string_view text);

// Field check for such arguments: the text must read as a JSON object. Throws
// records::ValueError "'{field}' must be a JSON object." for any other value. The text itself is
// not changed.
void require_json_object_text(std::string_view text, std::string_view field);

}  // namespace qv::chat
