#pragma once
// Reading decks and their slides for the records routes. Every read goes through the data
// layer's owner filter, so another user's deck is simply absent ("Presentation not found").
#include <string>
#include <string_view>
#include <vector>

#include "core/db/models/presentation_models.hpp"
#include "core/db/session.hpp"

namespace qv::web {
class Request;
}

namespace qv::generation {

inline constexpr std::string_view PRESENTATION_NOT_FOUND = "Presentation not found";
inline constexpr std::string_view SLIDE_NOT_FOUND = "Slide not found";

// The hyphenated UUID of a path parameter; a 422 request error (uuid_parsing at
// ["path", name]) when it is not a UUID.
std::string path_uuid(const web::Request& request, std::string_view name);

// The deck, or HttpError 404 "Presentation not found".
core::db::PresentationModel presentation_or_404(core::db::DbSession& session, const std::string& id);

// The deck's slides in index order (ties in id order, so the order is stable).
std::vector<core::db::SlideModel> slides_of(core::db::DbSession& session, const std::string& presentation_id);

}  // namespace qv::generation
