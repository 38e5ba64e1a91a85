/*
 * Reads a stored layout payload into the layout model, testing for the template form first and
 * parsing it as a catalogue otherwise.
 */
#include "generation/slide_edit/presentation_stream_layout.hpp"

#include <nlohmann/json.hpp>

#include "records/errors.hpp"
#include "slides/template_content_fill.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

slides::PresentationLayoutModel _get_presentation_stream_layout(const Json& layout_payload) {
  if (slides::is_template_layout_payload(layout_payload)) {
    // A name that is missing, not a string or only blanks ends as "", and the model is then named
    // "template".
    std::string name = layout_payload.value("name", Json()).is_string()
                           ? util::utf8::strip(layout_payload["name"].get<std::string>())
                           : std::string();
    return slides::build_template_layout_model(layout_payload, name.empty() ? "template" : name);
  }
  try {
    return records::parse<slides::PresentationLayoutModel>(layout_payload);
  } catch (const records::ValidationError&) {
    throw web::HttpError(400, "Presentation has invalid generated data");
  }
}

}  // namespace qv::generation
