// Writers of one deck at once, on SQLite and on PostgreSQL: two chat edits that delete slides, a
// records update that replaces every slide, a chat edit that adds one, and in every other run
// the deletion of the deck. Whatever order they take, the deck ends whole (its count is its
// number of slide rows, its indexes are 0..n-1, each once) or it is gone with every slide, and
// no writer fails on a constraint: a writer that comes after the deletion hears that the deck is
// not found.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/deck_store/element_operations.hpp"
#include "chat/deck_store/slide_mutations.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/presentation_models.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"
#include "core/ids/uuid_text.hpp"
#include "deck_fixture.hpp"
#include "generation/records_api/deck_changes.hpp"
#include "web/http_error.hpp"

namespace qv::chat::testing {
namespace {

using core::db::PresentationModel;
using core::db::SlideModel;

// What is stored of a deck: its count, and the indexes of its slide rows in index order.
struct StoredDeck {
  bool present = false;
  long long n_slides = 0;
  std::vector<long long> indexes;
};

class DeckWritersRace : public DeckStoreDbTest {
 protected:
  StoredDeck stored(const std::string& deck_id) {
    core::OwnerScope owner(owner_, false);
    auto s = core::db::open_session();
    StoredDeck out;
    if (auto row = core::db::Table<PresentationModel>::get(s, deck_id)) {
      out.present = true;
      out.n_slides = row->n_slides;
    }
    // Unfiltered: a slide left behind by a deleted deck counts whoever owns it.
    for (const auto& row : s.select("SELECT \"index\" FROM \"slides\" WHERE \"presentation\" = ? ORDER BY \"index\"",
                                    {core::db::uuid_param(deck_id)}, 1))
      out.indexes.push_back(std::stoll(*row[0]));
    return out;
  }

  generation::UpdatePresentationRequest replacement(const std::string& deck_id, int count) {
    generation::UpdatePresentationRequest body;
    body.id = deck_id;
    body.n_slides = count;
    body.theme = Json::object();
    body.slides.emplace();
    for (int i = 0; i < count; ++i) {
      generation::SlideInput slide;
      slide.id = core::new_uuid();
      slide.presentation = deck_id;
      slide.layout_group = "Fixture";
      slide.layout = "title-layout";
      slide.index = i;
      slide.content = Json{{"title", "replaced " + std::to_string(i)}};
      slide.ui = Json{{"id", "blank"}, {"components", Json::array()}};
      body.slides->push_back(std::move(slide));
    }
    return body;
  }
};

TEST_P(DeckWritersRace, EveryRunEndsWithAWholeDeckOrNone) {
  constexpr int kRuns = 50;
  for (int run = 0; run < kRuns; ++run) {
    const std::string deck = make_deck(8);
    const bool with_delete = run % 2 == 1;
    const int writers = with_delete ? 5 : 4;
    std::atomic<int> ready{0};
    std::mutex failures_mutex;
    std::vector<std::string> failures;
    const auto fail = [&](const std::string& what) {
      std::lock_guard g(failures_mutex);
      failures.push_back(what);
    };
    // Every writer has its session and owner before any begins, so they start together.
    const auto writer = [&](const char* name, auto&& work) {
      return std::thread([&, name, work] {
        try {
          core::OwnerScope owner(owner_, false);
          auto session = core::db::open_session();
          ++ready;
          while (ready.load() < writers) std::this_thread::yield();
          work(session);
        } catch (const web::HttpError& e) {
          // Only a writer that came after the deletion may find the deck gone.
          if (!(with_delete && e.status == 404)) fail(std::string(name) + ": HTTP " + std::to_string(e.status));
        } catch (const std::exception& e) {
          fail(std::string(name) + ": " + e.what());
        }
      });
    };
    const auto chat = [&](auto&& mutation) {
      return [&, mutation](core::db::DbSession& session) {
        PresentationContextStore store(session, deck);
        const Json result = mutation(store);
        if (!result.is_object() || result.empty() || !result.begin().value().is_boolean()) fail("chat: " + result.dump());
        // A refusal is only for a deck that is gone or was emptied by the update first.
        else if (!result.begin().value().get<bool>() && !with_delete) {
          const std::string message = result.value("message", "");
          if (message.find("No slide found") == std::string::npos) fail("chat refused: " + result.dump());
        }
      };
    };
    std::vector<std::thread> threads;
    threads.push_back(writer("chat delete", chat([&](auto& store) { return delete_slide(store, run % 8); })));
    threads.push_back(writer("chat delete of the first", chat([&](auto& store) { return delete_slide(store, 0); })));
    threads.push_back(writer("chat add", chat([&](auto& store) { return add_blank_slide(store, 1); })));
    threads.push_back(writer("update", [&](core::db::DbSession& session) {
      (void)generation::update_deck(session, replacement(deck, 6));
    }));
    if (with_delete)
      threads.push_back(writer("delete", [&](core::db::DbSession& session) { generation::delete_deck(session, deck); }));
    for (auto& t : threads) t.join();

    EXPECT_EQ(failures, std::vector<std::string>{}) << "run " << run;
    const StoredDeck after = stored(deck);
    if (with_delete) {
      EXPECT_FALSE(after.present) << "run " << run;
      EXPECT_EQ(after.indexes, std::vector<long long>{}) << "run " << run << ": slides outlived their deck";
      continue;
    }
    ASSERT_TRUE(after.present) << "run " << run;
    std::vector<long long> expected;
    for (long long i = 0; i < after.n_slides; ++i) expected.push_back(i);
    EXPECT_EQ(after.indexes, expected) << "run " << run << ": n_slides " << after.n_slides;
    if (HasFailure()) break;
  }
}

// A chat edit that makes a picture holds no deck while the picture is made (an image service may
// take minutes): another edit of the same slide goes through meanwhile, and the picture is then
// applied to the slide as that edit left it, so both land.
TEST_P(DeckWritersRace, AnEditGoesThroughWhileAPictureIsMadeAndBothLand) {
  using namespace std::chrono_literals;
  const std::string deck = make_deck();
  const Json added = apply(deck, "add_slide_ui_element", R"({"index": 0, "component_id": "b", "element": {"type": "image",
      "data": "https://x.test/old.png", "position": {"x": 0, "y": 0}, "size": {"width": 10, "height": 10}}})");
  ASSERT_EQ(added["result"]["added"], true) << added;
  const std::string image_path = added["result"]["element_path"];

  std::future<Json> other_edit;  // outlives the picture call: its end is awaited after the update
  std::future_status while_picture = std::future_status::deferred;
  DeckServices services = default_deck_services();
  services.generate_image = [&](const std::string&) {
    other_edit = std::async(std::launch::async, [&] {
      core::OwnerScope owner(owner_, false);
      auto s = core::db::open_session();
      PresentationContextStore store(s, deck);
      SlideElementUpdate move;
      move.index = 0;
      move.element_path = "components[0].elements[0]";
      move.position = Json{{"x", 33}, {"y", 44}};
      return update_slide_ui_element(store, move);
    });
    while_picture = other_edit.wait_for(20s);
    return GeneratedImage{std::string("https://x.test/fox.png"), std::nullopt};
  };
  ScopedDeckServices scoped(services);
  const Json updated = apply(deck, "update_slide_ui_element",
                             Json{{"index", 0}, {"element_path", image_path}, {"text", "a red fox"}}.dump());
  EXPECT_EQ(while_picture, std::future_status::ready) << "the other edit waited for the picture";
  ASSERT_TRUE(other_edit.valid());
  EXPECT_EQ(other_edit.get()["updated"], true);
  EXPECT_EQ(updated["result"]["updated"], true) << updated;

  const Json ui = stored_ui(deck, 0);
  const Json& moved = ui["components"][0]["elements"][0]["position"];
  EXPECT_EQ(moved.value("x", 0.0), 33.0) << ui;
  EXPECT_EQ(moved.value("y", 0.0), 44.0) << ui;
  const Json& picture = ui["components"][1]["elements"].back();  // component b's new image
  EXPECT_EQ(picture["data"], "https://x.test/fox.png") << ui;
  EXPECT_EQ(picture["prompt"], "a red fox") << ui;
}

// Another server's write of the slide, under way when an edit starts (its transaction holds the
// deck, as a DeckWrite of that server does): the edit waits for it and applies its move to the
// tree that write left, rather than to the tree it would have read before, so neither move is
// lost. No lock of this process is involved, as none is shared with another server.
TEST_P(DeckWritersRace, AnEditWaitsForAnotherServersWriteOfTheSlideAndKeepsIt) {
  using namespace std::chrono_literals;
  const std::string deck = make_deck();
  auto other = core::db::open_session();
  other.begin();
  if (pg())
    (void)other.select_value("SELECT id FROM presentations WHERE id = ? FOR UPDATE", {core::db::uuid_param(deck)});
  const auto row = other.select_one("SELECT id, ui FROM slides WHERE presentation = ? AND \"index\" = 0",
                                    {core::db::uuid_param(deck)}, 2);
  ASSERT_TRUE(row);
  Json theirs = Json::parse(*(*row)[1]);
  theirs["components"][0]["elements"][0]["position"] = Json{{"x", 11.0}, {"y", 12.0}};

  auto edit = std::async(std::launch::async, [&] {
    core::OwnerScope owner(owner_, false);
    auto s = core::db::open_session();
    PresentationContextStore store(s, deck);
    SlideElementUpdate move;
    move.index = 0;
    move.element_path = "components[1].elements[0]";
    move.position = Json{{"x", 55}, {"y", 66}};
    return update_slide_ui_element(store, move);
  });
  EXPECT_EQ(edit.wait_for(500ms), std::future_status::timeout) << "the edit did not wait for the other write";
  other.execute("UPDATE slides SET ui = ? WHERE id = ?", {core::db::json_param(theirs), core::db::Param(*(*row)[0])});
  other.commit();
  ASSERT_EQ(edit.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(edit.get()["updated"], true);

  const Json ui = stored_ui(deck, 0);
  EXPECT_EQ(ui["components"][0]["elements"][0]["position"].value("x", 0.0), 11.0) << ui;
  EXPECT_EQ(ui["components"][1]["elements"][0]["position"].value("x", 0.0), 55.0) << ui;
}

QV_INSTANTIATE_ENGINES(DeckWritersRace);

}  // namespace
}  // namespace qv::chat::testing
