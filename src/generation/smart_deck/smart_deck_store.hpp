#pragma once
// What a Smart deck keeps in the database while it is generated: every accepted slide is
// checkpointed in a transaction of its own the moment it exists, so a later failure, rollback
// or departed client never loses it; the title is stored with the finished deck.
#include <optional>
#include <string>
#include <vector>

#include "core/db/models/presentation_models.hpp"
#include "core/db/session.hpp"
#include "generation/smart_slide/smart_slide_validation.hpp"
#include "json/json_fwd.hpp"

namespace qv::generation {

// The default font map of a deck that names none: Inter from the served font files.
Json default_smart_fonts();

// `slide` written into `row`: layout group and layout "smart-html", content {title}, the HTML
// and an empty speaker note.
void set_smart_slide_fields(core::db::SlideModel& row, const SmartSlide& slide);
// A new row for the deck at `index`.
core::db::SlideModel smart_slide_row(const std::string& presentation_id, long long index, const SmartSlide& slide);

// In a session and transaction of its own: the deck's slide at the record's index is made from
// the record, or, when one is stored, takes the record's fields and lends the record its id;
// the deck's n_slides and fonts are written with it.
void checkpoint_smart_slide(const std::string& presentation_id, core::db::SlideModel& record, long long n_slides,
                            const Json& fonts);

// The number of the deck's stored slides, read in a fresh session.
long long stored_slide_count(const std::string& presentation_id);

// The finished deck: slides of `generated` whose index has none stored are added, the deck's
// title, n_slides and fonts written, all in one transaction. Gives the stored slides 0 to
// n_slides - 1 in order. HttpError 404 when the deck is gone.
std::vector<core::db::SlideModel> store_finished_smart_deck(core::db::DbSession& session,
                                                            core::db::PresentationModel& presentation,
                                                            const std::vector<core::db::SlideModel>& generated,
                                                            const std::string& title, long long n_slides,
                                                            const Json& fonts);

}  // namespace qv::generation
