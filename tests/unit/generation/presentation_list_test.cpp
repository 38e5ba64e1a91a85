// The deck list reads its rows one after another into one typed row: nothing of a row may stay
// in the next, whatever each holds, and every listed deck is what its own page shows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/db/engine.hpp"
#include "core/db/migrations/startup_migration.hpp"
#include "core/db/models.hpp"
#include "db_test_env.hpp"
#include "generation/presentation_with_slides.hpp"
#include "generation/records_api/presentation_list.hpp"
#include "json/writers.hpp"

namespace qv::generation {
namespace {

using namespace core::db;

class PresentationListTest : public test::DbEngineTest {};

TEST_P(PresentationListTest, RowsReadOneAfterAnotherKeepNothingOfTheRowBefore) {
  reset_engine();
  testing::internal::CaptureStdout();
  migrate_database_on_startup();
  testing::internal::GetCapturedStdout();
  reset_engine();

  auto s = open_session();
  std::vector<std::pair<PresentationModel, SlideModel>> decks;
  for (int n = 0; n < 6; ++n) {
    PresentationModel deck;
    deck.version = n % 3 ? "v1-standard" : "v2-standard";
    // Long texts, then short ones, then none: a row written over the last must not show its tail.
    deck.content = std::string(n % 2 ? 5 : 400, static_cast<char>('a' + n));
    deck.language = n % 2 ? "English" : "Français (Canada) — long enough to leave the small-string room";
    if (n % 2 == 0) deck.title = "Deck " + std::to_string(n) + " été";
    if (n % 3 == 0) deck.tone = "professional";
    if (n % 3 == 1) deck.verbosity = "concise";
    deck.n_slides = n;
    if (n == 4) deck.generation_mode = "smart";
    deck.created_at = deck.updated_at - std::chrono::seconds(n * 60);
    deck.fonts = n % 2 ? Json(nullptr) : Json{{"textFont", {{"name", "Inter"}}}};
    Table<PresentationModel>::insert(s, deck);
    SlideModel slide;
    slide.presentation = deck.id;
    slide.layout_group = n % 2 ? "g" : "a layout group with a name of some length";
    slide.layout = "layout-" + std::to_string(n);
    if (n % 2 == 0) slide.html_content = std::string(300, 'h');
    if (n % 3 == 2) slide.speaker_note = "note";
    slide.content = {{"title", std::string(n % 2 ? 3 : 600, 't')}};
    Table<SlideModel>::insert(s, slide);
    decks.emplace_back(deck, slide);
  }
  // Newest first, as the list gives them.
  std::sort(decks.begin(), decks.end(), [](const auto& a, const auto& b) { return a.first.created_at > b.first.created_at; });
  Json expected = Json::array();
  for (const auto& [deck, slide] : decks) expected.push_back(presentation_with_slides_json(deck, {slide}));

  PresentationListQuery query;
  query.include_slides = true;
  const std::string body = presentation_list_response(query).body;
  EXPECT_EQ(body, json::dumps_compact(expected, /*ensure_ascii=*/false));
}

QV_INSTANTIATE_ENGINES(PresentationListTest);

}  // namespace
}  // namespace qv::generation
