#pragma once
// The stored side of the records routes that change a whole deck: the update (PATCH /update)
// and the deletion (DELETE /{id}). Each is one writer of the deck (core/db/deck_write.hpp): it
// reads the deck and writes it in one transaction with the deck held, so it never writes back
// what another writer changed meanwhile, and a deck deleted meanwhile answers 404.
#include <string>

#include "core/db/session.hpp"
#include "generation/records_api/presentation_requests.hpp"
#include "json/json_fwd.hpp"

namespace qv::generation {

// Applies the update and answers the deck with the slides as given (none when none were
// given). HttpError 404 "Presentation not found", 400 on the limits of the count and slides.
Json update_deck(core::db::DbSession& session, const UpdatePresentationRequest& body);

// Deletes the deck (its slides and chat history go with it) and forgets what the deck memory
// keeps of it. HttpError 404 "Presentation not found".
void delete_deck(core::db::DbSession& session, const std::string& id);

}  // namespace qv::generation
