// A deck's page reads only the columns its answer shows and carries the stored JSON members into
// it unread: the answer must stay, byte for byte, what the deck and its slides read whole give,
// whatever the rows hold (text in the server's own form or another tool's, text that is not JSON).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/db/engine.hpp"
#include "core/db/migrations/startup_migration.hpp"
#include "core/db/models.hpp"
#include "core/owner/owner_context.hpp"
#include "db_test_env.hpp"
#include "generation/presentation_with_slides.hpp"
#include "generation/records_api/deck_rows.hpp"
#include "json/writers.hpp"
#include "web/http_error.hpp"

namespace qv::generation {
namespace {

using namespace core::db;

class DeckPageTest : public test::DbEngineTest {
 protected:
  void migrate() {
    reset_engine();
    testing::internal::CaptureStdout();
    migrate_database_on_startup();
    testing::internal::GetCapturedStdout();
    reset_engine();
  }
  // The stored text of a JSON column set as it is, the way another tool would write it.
  static void set_stored(DbSession& s, std::string_view table, std::string_view column, const std::string& id,
                         const std::string& text) {
    Param value;
    value.kind = Param::Kind::json;
    value.text = text;
    s.execute("UPDATE \"" + std::string(table) + "\" SET \"" + std::string(column) + "\" = ? WHERE id = ?",
              {value, uuid_param(id)});
  }
  static std::string whole_read_page(DbSession& s, const std::string& id) {
    return json::dumps_compact(presentation_with_slides_json(presentation_or_404(s, id), slides_of(s, id)), false);
  }
};

const std::string AWKWARD = "Été 🚀 \u2028 \"quoted\" \\ tab\t \x01";

TEST_P(DeckPageTest, PageIsWhatTheRowsReadWholeGive) {
  migrate();
  auto s = open_session();
  PresentationModel deck;
  deck.version = "v2-standard";
  deck.content = AWKWARD;
  deck.language = "English";
  deck.title = AWKWARD;
  deck.n_slides = 3;
  deck.generation_mode = "smart";
  deck.fonts = {{"textFont", {{"name", "Inter"}}}};
  deck.theme = {{"name", AWKWARD}, {"scale", 0.75}, {"tiny", 1e-05}, {"big", 9223372036854775807LL}};
  deck.layout = {{"name", "general"}, {"slides", Json::array({{{"id", "x"}}})}};
  deck.structure = {{"slides", {0, 1, 2}}};
  Table<PresentationModel>::insert(s, deck);
  std::vector<SlideModel> slides;
  for (int i = 0; i < 3; ++i) {
    SlideModel slide;
    slide.presentation = deck.id;
    slide.layout_group = "general";
    slide.layout = "general:" + std::to_string(i);
    slide.index = 2 - i;  // stored out of order: the page gives them by index
    slide.content = {{"title", AWKWARD}, {"n", i}, {"ratio", 25.0}, {"nested", {Json::array(), Json::object()}}};
    if (i == 1) slide.properties = {{"zoom", 1.5}};
    if (i == 2) slide.speaker_note = "note";
    Table<SlideModel>::insert(s, slide);
    slides.push_back(slide);
  }
  PresentationModel bare;  // every JSON member null, no slides
  bare.version = "v1-standard";
  Table<PresentationModel>::insert(s, bare);

  // Another tool's text forms: other spacing, raw UTF-8, other number forms, repeated keys.
  set_stored(s, "presentations", "community_design_ids", deck.id, "  [ 1.50, 1E3, -0 ]  ");
  set_stored(s, "slides", "ui", slides[0].id, R"({"t" : "\ud83d\ude00", "k": 1, "k": 2, "e": "\u00e9\/", "u": "ü"})");
  if (!pg()) {
    // PostgreSQL refuses text that is not JSON in a JSON column; SQLite keeps what it is given.
    set_stored(s, "presentations", "theme", deck.id, "{\"name\": \"cut");
    set_stored(s, "slides", "content", slides[1].id, "[1, 2");
  }

  for (const auto& id : {deck.id, bare.id}) {
    const std::string page = json::dumps_compact(deck_page_json(s, id), /*ensure_ascii=*/false);
    EXPECT_EQ(page, whole_read_page(s, id));
    // The other text forms of the answer (ASCII escapes, spaced) come out as from the tree too.
    EXPECT_EQ(json::dumps_spaced(deck_page_json(s, id)),
              json::dumps_spaced(presentation_with_slides_json(presentation_or_404(s, id), slides_of(s, id))));
  }
  EXPECT_EQ(deck_page_json(s, deck.id)["slides"].size(), 3u);
}

TEST_P(DeckPageTest, AnotherOwnersOrAMissingDeckIsNotFound) {
  migrate();
  auto s = open_session();
  User other;
  other.username = "other";
  Table<User>::insert(s, other);
  PresentationModel theirs;
  theirs.version = "v2-standard";
  {
    core::OwnerScope scope(other.id, false);
    Table<PresentationModel>::insert(s, theirs);
  }
  for (const auto& id : {theirs.id, core::new_uuid()}) {
    try {
      core::OwnerScope scope(core::new_uuid(), false);
      deck_page_json(s, id);
      ADD_FAILURE() << "answered a deck that is not the caller's";
    } catch (const web::HttpError& e) {
      EXPECT_EQ(e.status, 404);
    }
  }
}

QV_INSTANTIATE_ENGINES(DeckPageTest);

}  // namespace
}  // namespace qv::generation
