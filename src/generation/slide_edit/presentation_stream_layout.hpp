#pragma once
// The layout list of a stored deck, as the slide stream and slide edits read it: built from the
// layout payload when the deck was made from a template, else the stored layout catalogue.
#include "json/json_fwd.hpp"
#include "slides/layout_catalog.hpp"

namespace qv::generation {

// Throws web::HttpError 400 for a payload of neither form.
slides::PresentationLayoutModel _get_presentation_stream_layout(const Json& layout_payload);

}  // namespace qv::generation
