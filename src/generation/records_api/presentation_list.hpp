#pragma once
// The deck list (GET /presentation/all): the decks of the current owner, newest first, each with
// its first slide (or none), read and written with as little work per deck as the answer allows.
#include "generation/records_api/presentation_requests.hpp"
#include "web/response.hpp"

namespace qv::generation {

web::Response presentation_list_response(const PresentationListQuery& query);

}  // namespace qv::generation
