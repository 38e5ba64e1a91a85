#pragma once
// Slides that clients send to /update and /slide_update, turned into rows. A client may only
// write slides of the deck it names: a slide naming another deck, or an id already used by a
// slide elsewhere (another deck, another user), is refused before anything is stored. HTML
// content is cleaned like every Smart slide, so stored HTML never holds script.
#include <string>
#include <string_view>
#include <vector>

#include "core/db/models/presentation_models.hpp"
#include "core/db/session.hpp"
#include "generation/records_api/presentation_requests.hpp"

namespace qv::generation {

inline constexpr std::string_view SLIDE_IDS_NOT_UUIDS = "Slide and presentation IDs must be valid UUIDs";
inline constexpr std::string_view SLIDE_NOT_IN_PRESENTATION = "Slide does not belong to the supplied presentation";
inline constexpr std::string_view SLIDE_IDS_NOT_UNIQUE = "Slide IDs must be unique";

struct SlideIds {
  std::string id;
  std::string presentation;
};

// Both ids of a slide as hyphenated UUIDs; HttpError 422 SLIDE_IDS_NOT_UUIDS otherwise.
SlideIds slide_ids_or_422(const SlideInput& slide);

// The rows that replace the deck's slides. A slide's `presentation` must be the deck's id (or
// absent), its `id` new (absent gives a new one) or one of this deck's own slides of this
// owner: HttpError 400 otherwise; 422 for ids that are no UUIDs.
std::vector<core::db::SlideModel> slides_for_deck(core::db::DbSession& session, const std::string& deck_id,
                                                  const std::vector<SlideInput>& slides);

// Writes every member of `from` but id, index and presentation over `slide`.
void apply_slide_members(core::db::SlideModel& slide, const SlideInput& from);

}  // namespace qv::generation
