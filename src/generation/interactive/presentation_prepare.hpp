#pragma once
// Prepare: the outline the user accepted is stored with the chosen template's layouts, the
// model picks one layout per outline item, and table-of-contents slides are put in place, so
// the slide stream can start.
#include "core/db/session.hpp"
#include "generation/interactive/interactive_requests.hpp"

namespace qv::generation {

// Stores outline, title, language (cleared), layout payload, fonts and structure in one commit
// and hands the outline to the deck memory. Refusals are web::HttpError with their texts.
PresentationPrepareResponse prepare_presentation(const PresentationPrepareRequest& request, core::db::DbSession& session);

}  // namespace qv::generation
