#pragma once
// The layout catalogue: a template's layouts with their ids, names, descriptions and content
// schemas. Generation shows it as Markdown to the model that picks one layout per slide (with
// or without schemas), resolves the picked ids to indices and derives the default structure.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_fwd.hpp"
#include "records/record.hpp"
#include "slides/layout_content_schema.hpp"
#include "web/http_error.hpp"

namespace qv::core {
struct PresentationStructureModel;
}

namespace qv::slides {

struct SlideLayoutModel {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  Json json_schema;  // the layout content schema (a JSON object)
  static void describe(records::Describe<SlideLayoutModel>& d);
};

struct PresentationLayoutModel {
  std::string name;  // the catalogue's name; generation gives the template id
  bool ordered = false;
  // Always equal: read from the input by extract_icon_type_from_settings when the record is
  // built from JSON.
  std::string icon_type = "bold";
  std::string icon_weight = "bold";
  std::vector<SlideLayoutModel> slides;  // in layout order
  static void describe(records::Describe<PresentationLayoutModel>& d);

  // The 0-based index of the first entry with this id; web::HttpError 404
  // "Slide layout <id> not found" when none has it.
  size_t get_slide_layout_index(std::string_view layout_id) const {
    if (auto index = find_slide_layout(layout_id)) return *index;
    throw web::HttpError(404, "Slide layout " + std::string(layout_id) + " not found");
  }
  std::optional<size_t> find_slide_layout(std::string_view layout_id) const;

  // The picks 0, 1, ..., n-1 (a core::PresentationStructureModel; include
  // "core/records/presentation_records.hpp" where this is called).
  template <class Structure = core::PresentationStructureModel>
  Structure to_presentation_structure() const {
    Structure structure;
    for (size_t i = 0; i < slides.size(); ++i) structure.slides.push_back(static_cast<long long>(i));
    return structure;
  }

  // "## Presentation Layout", a blank line, then per entry "### Slide Layout: <i>",
  // "- Name: ...", "- Description: ...", then "- Holds: ..." (how many items each of its lists
  // takes, and how long they may be) without the schema or "- Schema: <one-line JSON>" with it,
  // and a blank line. Every line ends with a line feed.
  std::string to_string(bool with_schema = false) const;
};

// The catalogue of a deck's layout payload (an object with a `layouts` list), one entry per
// entry of its template schema (none when it has none). Throws ContentSchemaError for a
// malformed payload.
PresentationLayoutModel template_layout_catalog(const Json& layout_payload, std::string_view name);

// The same for generation: web::HttpError 400 "Invalid template layout JSON: <reason>" for a
// malformed payload, and 400 "Template layout JSON must contain at least one layout" when it
// yields no entry.
inline PresentationLayoutModel build_template_layout_model(const Json& layout_payload, std::string_view name) {
  // The HTTP errors are raised here, in the caller, because the slide model's library links
  // below the web layer (see also get_slide_layout_index).
  PresentationLayoutModel model;
  try {
    model = template_layout_catalog(layout_payload, name);
  } catch (const ContentSchemaError& e) {
    throw web::HttpError(400, std::string("Invalid template layout JSON: ") + e.what());
  }
  if (model.slides.empty()) throw web::HttpError(400, "Template layout JSON must contain at least one layout");
  return model;
}

}  // namespace qv::slides
