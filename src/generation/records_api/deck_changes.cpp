#include "generation/records_api/deck_changes.hpp"

#include <nlohmann/json.hpp>

#include "ai/deck_memory/mem0_presentation_memory_service.hpp"
#include "core/db/deck_write.hpp"
#include "core/db/table.hpp"
#include "core/records/presentation_records.hpp"
#include "generation/presentation_with_slides.hpp"
#include "generation/records_api/deck_rows.hpp"
#include "generation/records_api/slide_inputs.hpp"
#include "generation/slide_count_checks.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

using core::db::OwnerCondition;
using core::db::PresentationModel;
using core::db::SlideModel;
using core::db::Table;

Json update_deck(core::db::DbSession& session, const UpdatePresentationRequest& body) {
  // The deck is read and written under its lock: what is written back is what was read.
  core::db::DeckWrite write(session, body.id);
  PresentationModel deck = presentation_or_404(session, body.id);

  if (body.n_slides) {
    check_requested_slide_count(*body.n_slides);
    deck.n_slides = *body.n_slides;
  }
  if (body.title && !body.title->empty()) deck.title = body.title;
  // Only an empty object keeps the stored theme; null or absence clears it.
  if (!(body.theme.is_object() && body.theme.empty())) deck.theme = body.theme.is_object() ? body.theme : Json();

  std::vector<SlideModel> slides;
  const bool replace_slides = body.slides && !body.slides->empty();
  if (replace_slides) {
    check_given_slide_count(body.slides->size());
    slides = slides_for_deck(session, deck.id, *body.slides);
    Table<SlideModel>::delete_where(session, OwnerCondition::current(),
                                    {"\"slides\".\"presentation\" = ?", {core::db::uuid_param(deck.id)}});
    for (auto& slide : slides) Table<SlideModel>::insert(session, slide);
    deck.n_slides = static_cast<long long>(slides.size());
  }
  if (!Table<PresentationModel>::save(session, deck)) throw web::HttpError(404, std::string(PRESENTATION_NOT_FOUND));
  write.commit();
  // The answer shows the slides as given (and stored), not a new read of the deck's slides.
  return presentation_with_slides_json(deck, slides);
}

void delete_deck(core::db::DbSession& session, const std::string& id) {
  {
    // After every writer of the deck that began before it, so none of them adds to a deck that
    // is gone, and before every later one, which then finds it gone.
    core::db::DeckWrite write(session, id);
    (void)presentation_or_404(session, id);
    // The slides (and the deck's chat history) go with it: their references cascade on delete.
    Table<PresentationModel>::delete_owned(session, id, OwnerCondition::current());
    write.commit();
  }
  // What the memory keeps of it (its prompts, documents, outlines, edits, and the turns of its
  // chat threads) goes too, so a deleted deck leaves none of its text behind.
  ai::MEM0_PRESENTATION_MEMORY_SERVICE().forget_presentation(id);
}

}  // namespace qv::generation
