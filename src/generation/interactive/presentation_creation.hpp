#pragma once
// The first step of the interactive road: a deck row that holds the request's options and
// nothing generated yet (no outline, layout, structure, title, theme or fonts).
#include "core/db/models/presentation_models.hpp"
#include "core/db/session.hpp"
#include "generation/interactive/interactive_requests.hpp"

namespace qv::generation {

// Checks the request in the order the route answers them (slide counts, community references,
// the smart prompt rule, the files), then stores and commits the row and returns it as stored.
// Each refusal is a web::HttpError with its status and detail.
core::db::PresentationModel create_presentation(const CreatePresentationRequest& request, core::db::DbSession& session);

}  // namespace qv::generation
