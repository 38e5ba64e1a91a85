#pragma once
// The deck row a Smart generation route starts from: the request's options, generation mode
// "smart", nothing generated yet.
#include "core/db/models/presentation_models.hpp"
#include "core/db/session.hpp"
#include "generation/smart_deck/smart_generation_request.hpp"

namespace qv::generation {

// The create route (create_presentation) in Smart mode with the request's files as its file
// paths: the same checks in the same order, the same row and its web-search log line. Each
// refusal is a web::HttpError with its status and detail.
core::db::PresentationModel create_smart_deck_row(const GenerateSmartPresentationRequest& request,
                                                  core::db::DbSession& session);

}  // namespace qv::generation
