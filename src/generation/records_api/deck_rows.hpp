#pragma once
// Reading decks and their slides for the records routes. Every read goes through the data
// layer's owner filter, so another user's deck is simply absent ("Presentation not found").
#include <string>
#include <string_view>
#include <vector>

#include "core/db/column_subset_query.hpp"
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

// The reads of a deck and of slides for an answer in the decks' JSON form
// (presentation_with_slides.hpp): the columns that form shows only, its stored JSON members
// (fonts, theme, design ids; a slide's content, properties and ui) carried unread into the
// answer. The layout payload, structure and outlines of a deck are not read at all. Rows read so
// are for answers: a route that changes a deck reads it whole (presentation_or_404).
core::db::ColumnSubsetQuery<core::db::PresentationModel> shown_decks();
core::db::ColumnSubsetQuery<core::db::SlideModel> shown_slides();

// The deck's page: the deck and its slides as presentation_with_slides_json gives them, read as
// above; HttpError 404 "Presentation not found" when the deck is not the caller's.
Json deck_page_json(core::db::DbSession& session, const std::string& id);

}  // namespace qv::generation
