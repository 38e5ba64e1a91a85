#pragma once
// The converted source slide as the vision passes show it: element JSON without null fields,
// "decorative" flags removed (the model must judge replaceability from the picture, not from
// the importer's guess), elements listed by source index, and short content previews.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"
#include "slides/slide_layout.hpp"

namespace qv::template_creation {

// The slide's elements as JSON, null fields left out.
Json source_elements_json(const slides::RawSlideLayout& source);

// A copy without any key named "decorative", at every depth of objects and lists.
Json strip_decorative_fields(const Json& value);

// [{"source_index": i, "element": element without "decorative" keys}, ...] in source order.
Json indexed_elements_payload(const Json& elements);

// The text runs' `text` (a formula run's `latex`) for a text, the JSON of `items` for a text
// list, `prompt` else `data` for an image, `title` else `chart_type` for a chart; cut to 240
// characters. Null for every other element.
Json element_content_preview(const Json& element);

// Every element of the source tree with its path, depth-first in source order: top-level
// elements by index, then into `child`, then into `children` in order.
void walk_source_elements(const Json& elements,
                          const std::function<void(const std::string& path, const Json& element)>& visit);

// A payload as the passes send it: indented by 2, non-ASCII written as \u escapes.
std::string payload_text(const Json& payload);

// The `type` of an element, "" when it has none.
std::string element_type(const Json& element);

}  // namespace qv::template_creation
