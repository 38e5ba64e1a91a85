#pragma once
// The deck row a Smart generation route starts from: the request's options, generation mode
// "smart", nothing generated yet.
#include "core/db/models/presentation_models.hpp"
#include "core/db/session.hpp"
#include "generation/smart_deck/smart_generation_request.hpp"

namespace qv::generation {

// Checks the request as the create route does for a Smart deck (slide counts, community
// references, a prompt or a source, files inside the owner's temporary folder), then stores and
// commits the row. Each refusal is a web::HttpError with its status and detail.
core::db::PresentationModel create_smart_deck_row(const GenerateSmartPresentationRequest& request,
                                                  core::db::DbSession& session);

}  // namespace qv::generation
