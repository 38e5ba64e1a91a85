// The custom theme store and its operations against a real SQLite database.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>
#include <vector>

#include "core/db/engine.hpp"
#include "core/db/models/settings_models.hpp"
#include "core/owner/owner_context.hpp"
#include "core/themes/custom_theme_store.hpp"
#include "core/themes/custom_themes.hpp"
#include "core/ids/uuid_text.hpp"
#include "theme_store_env.hpp"
#include "web/http_error.hpp"
#include "util/concat.hpp"

namespace qv::core {
namespace {

// Exercises custom themes kept as JSON in the key-value table, where one row per owner holds a
// "themes" array. An OwnerScope on the stack decides which row the create, list, update and delete
// calls work on, so a test changes owner by opening another scope. The fixture tests pass a
// session to these calls, then compare the returned themes and, through rows(), the raw table.
// Refusals are checked as status and detail pairs. The last test needs no database and only maps
// stored JSON to responses.
class CustomThemes : public test::ThemeStoreEnv {
 protected:
  // Leaves logo, logo_url, company_name and data at their defaults, so a test sets just the fields
  // it is about.
  ThemeRequest request(std::string name) {
    ThemeRequest r;
    r.name = std::move(name);
    r.description = "desc";
    return r;
  }
  // Lists without filtering by owner, so a size of 1 means one row in the whole table, not one for
  // the current owner.
  std::vector<db::KeyValueSqlModel> rows() {
    auto session = db::open_session();
    return db::Table<db::KeyValueSqlModel>::list(session);
  }
  // The status and detail of the HttpError `fn` throws (0 when it throws none).
  template <class F>
  std::pair<int, std::string> http_failure(F fn) {
    // Only HttpError is turned into a pair. Another exception type passes through and fails the
    // test instead of looking like a refusal.
    try {
      fn();
    } catch (const web::HttpError& e) {
      // get<std::string> throws when the detail is not a JSON string, so a match also proves the
      // detail's type.
      return {e.status, e.detail.get<std::string>()};
    }
    return {0, ""};
  }
};

TEST_F(CustomThemes, StoreKeyNamesTheOwner) {
  // Without an owner the key has no suffix, not even the colon. The second form below takes the
  // owner from the open scope instead of an argument.
  EXPECT_EQ(custom_themes_storage_key(std::nullopt), "presentation_custom_themes");
  EXPECT_EQ(custom_themes_storage_key(alice_), "presentation_custom_themes:" + alice_);
  OwnerScope scope(bob_, false);
  EXPECT_EQ(current_custom_themes_storage_key(), "presentation_custom_themes:" + bob_);
}

TEST_F(CustomThemes, ReadingNeverCreatesARowAndMalformedValuesReadAsEmpty) {
  OwnerScope scope(alice_, false);
  auto session = db::open_session();
  EXPECT_TRUE(list_custom_themes(session).empty());
  EXPECT_TRUE(rows().empty());

  // In order: null, a bare array instead of an object, "themes" that is not an array, and an
  // object without "themes".
  for (const Json& value : {Json(nullptr), Json::array({1, 2}), Json{{"themes", "x"}}, Json{{"other", 1}}}) {
    // The create at the end of the previous round left a row under this same key. It must go
    // before the next broken value is inserted, or the count of one below could not hold.
    session.execute("DELETE FROM keyvaluesqlmodel");
    db::KeyValueSqlModel row;
    row.key = current_custom_themes_storage_key();
    row.value = value;
    db::Table<db::KeyValueSqlModel>::insert(session, row);
    EXPECT_TRUE(read_custom_themes(session).empty()) << value.dump();
    // A change starts from the empty list and replaces the broken value.
    create_custom_theme(session, request("fresh"));
    // One theme shows that nothing of the broken value was carried over, and one row shows that
    // the existing row was rewritten rather than a second one added.
    EXPECT_EQ(read_custom_themes(session).size(), 1u) << value.dump();
    EXPECT_EQ(rows().size(), 1u);
  }
}

TEST_F(CustomThemes, CreatedThemesAreListedInCreationOrderUnderTheirOwner) {
  OwnerScope scope(alice_, false);
  auto session = db::open_session();
  auto first = request("First");
  first.company_name = "ACME";
  first.data = Json{{"colors", {{"primary", "#112233"}}}, {"fonts", Json::object()}};
  const ThemeResponse created = create_custom_theme(session, first);
  EXPECT_TRUE(parse_uuid(created.id));
  // In the dashed form the third group starts at 8 + 1 + 4 + 1 = 14, and its first digit is the
  // version.
  EXPECT_EQ(created.id[14], '4');  // version 4
  EXPECT_EQ(created.user, "local");
  EXPECT_FALSE(created.logo);
  EXPECT_FALSE(created.logo_url);
  create_custom_theme(session, request("Second"));

  const auto listed = list_custom_themes(session);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "First");
  EXPECT_EQ(listed[0].company_name, "ACME");
  EXPECT_EQ(listed[0].data, first.data);
  EXPECT_EQ(listed[1].name, "Second");
  EXPECT_EQ(listed[1].data, Json::object());

  // Held in a local because theme below is a reference into it; a reference into the temporary
  // that rows() returns would dangle.
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].key, "presentation_custom_themes:" + alice_);
  const Json& theme = stored[0].value["themes"][0];
  EXPECT_EQ(theme["user"], "local");
  // An absent logo is stored as a null under its key, not left out, and the next check asks the
  // same of logo_url.
  EXPECT_TRUE(theme["logo"].is_null());
  EXPECT_TRUE(theme.contains("logo_url"));

  // The inner scope takes over while Alice's is still open. The session stays the same, so the
  // owner must come from the scope at each call and not from the session.
  OwnerScope other(bob_, false);
  EXPECT_TRUE(list_custom_themes(session).empty());
}

TEST_F(CustomThemes, WithoutAnOwnerTheBareKeyIsUsed) {
  auto session = db::open_session();
  // No OwnerScope is open here, so this create runs without an owner.
  create_custom_theme(session, request("Shared"));
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].key, "presentation_custom_themes");
}

TEST_F(CustomThemes, LogoIdsAreCheckedAgainstTheCallersOwnImages) {
  const std::string own = add_image(alice_, "/app_data/images/users/" + alice_ + "/logo.png");
  const std::string foreign = add_image(bob_, "/app_data/images/users/" + bob_ + "/logo.png");
  OwnerScope scope(alice_, false);
  auto session = db::open_session();
  // Goes through the real create, so each accepted call also stores a theme, while a refused one
  // throws before it returns.
  const auto with_logo = [&](std::optional<std::string> logo, std::optional<std::string> logo_url = std::nullopt) {
    auto r = request("Logo");
    r.logo = std::move(logo);
    r.logo_url = std::move(logo_url);
    return create_custom_theme(session, r);
  };

  // Text that is no UUID gives 400. Bob's image and an unused id both give the same 404, so the
  // answer does not reveal that the image exists for someone else.
  EXPECT_EQ(http_failure([&] { with_logo("not-a-uuid"); }), std::pair(400, std::string("Invalid logo id")));
  EXPECT_EQ(http_failure([&] { with_logo(foreign); }), std::pair(404, std::string("Logo not found")));
  EXPECT_EQ(http_failure([&] { with_logo(new_uuid()); }), std::pair(404, std::string("Logo not found")));
  EXPECT_TRUE(list_custom_themes(session).empty()) << "a refused theme is not stored";

  const std::string hex = *uuid_hex_digits(own);
  // Each spelling must find the same image. The URL comes from that image, while the logo id is
  // returned exactly as sent and not rewritten to one form.
  for (const std::string& spelling : {own, hex, "{" + own + "}", "urn:uuid:" + own}) {
    const auto theme = with_logo(spelling);
    EXPECT_EQ(theme.logo, spelling);
    EXPECT_EQ(theme.logo_url, "/app_data/images/users/" + alice_ + "/logo.png") << spelling;
  }
  // A given URL skips every logo check; the id is stored as sent.
  const auto unchecked = with_logo("not-a-uuid", "/app_data/images/x.png");
  EXPECT_EQ(unchecked.logo, "not-a-uuid");
  EXPECT_EQ(unchecked.logo_url, "/app_data/images/x.png");
  // An empty id or URL counts as none.
  EXPECT_FALSE(with_logo("", "").logo_url);
}

TEST_F(CustomThemes, UpdateChangesOnlyTheFieldsThatAreNotNull) {
  const std::string image = add_image(alice_, "/app_data/images/users/" + alice_ + "/new.png");
  OwnerScope scope(alice_, false);
  auto session = db::open_session();
  auto base = request("Base");
  base.company_name = "ACME";
  base.logo_url = "/app_data/images/old.png";
  base.data = Json{{"a", 1}, {"b", 2}};
  const std::string id = create_custom_theme(session, base).id;
  create_custom_theme(session, request("Other"));

  // Starts from a request with no field set and lets fill set some. Each call changes the same
  // stored theme, so later checks build on the earlier updates.
  const auto update = [&](auto fill) {
    ThemeUpdateRequest r;
    fill(r);
    return update_custom_theme(session, id, r);
  };
  auto same = update([](ThemeUpdateRequest&) {});
  EXPECT_EQ(same.name, "Base");
  EXPECT_EQ(same.company_name, "ACME");
  EXPECT_EQ(same.logo_url, "/app_data/images/old.png");

  // An empty string is a value, not null, so it overwrites "ACME".
  EXPECT_EQ(update([](auto& r) { r.company_name = ""; }).company_name, "");
  auto renamed = update([](auto& r) {
    r.name = "Renamed";
    r.data = Json{{"c", 3}};
  });
  EXPECT_EQ(renamed.name, "Renamed");
  EXPECT_EQ(renamed.description, "desc");
  EXPECT_EQ(renamed.data, (Json{{"c", 3}})) << "data is replaced as a whole";

  EXPECT_EQ(update([](auto& r) { r.logo_url = "/app_data/images/given.png"; }).logo_url, "/app_data/images/given.png");
  // A logo decides the URL, whatever logo_url the request also holds.
  auto logo = update([&](auto& r) {
    r.logo = image;
    r.logo_url = "/ignored.png";
  });
  EXPECT_EQ(logo.logo_url, "/app_data/images/users/" + alice_ + "/new.png");
  // For the logo an empty string means removal: it is stored as "" and the URL found for the
  // earlier image goes with it.
  auto cleared = update([](auto& r) { r.logo = ""; });
  EXPECT_EQ(cleared.logo, "");
  EXPECT_FALSE(cleared.logo_url);
  EXPECT_EQ(http_failure([&] { update([](auto& r) { r.logo = "bad"; }); }), std::pair(400, std::string("Invalid logo id")));

  const auto listed = list_custom_themes(session);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "Renamed");
  EXPECT_EQ(listed[1].name, "Other") << "other themes are untouched";

  EXPECT_EQ(http_failure([&] { update_custom_theme(session, "unknown", {}); }),
            std::pair(404, std::string("Theme not found")));
  // Bob has no row yet, so Alice's valid id is unknown under his key. The count below stays at
  // Alice's single row.
  OwnerScope other(bob_, false);
  EXPECT_EQ(http_failure([&] { update_custom_theme(session, id, {}); }), std::pair(404, std::string("Theme not found")));
  EXPECT_TRUE(rows().size() == 1u) << "a failed update creates no row";
}

TEST_F(CustomThemes, DeleteRemovesEveryThemeWithTheIdAndNothingElse) {
  OwnerScope scope(alice_, false);
  auto session = db::open_session();
  // Deleting from a store that has no row is accepted silently, as is the unknown id further down.
  delete_custom_theme(session, "anything");
  EXPECT_TRUE(rows().empty()) << "no row is created by a delete";

  const std::string keep = create_custom_theme(session, request("Keep")).id;
  const std::string drop = create_custom_theme(session, request("Drop")).id;
  delete_custom_theme(session, "unknown");
  EXPECT_EQ(list_custom_themes(session).size(), 2u);
  delete_custom_theme(session, drop);
  auto listed = list_custom_themes(session);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, keep);
  delete_custom_theme(session, keep);
  EXPECT_TRUE(list_custom_themes(session).empty());
  ASSERT_EQ(rows().size(), 1u) << "an emptied store keeps its row";
  EXPECT_EQ(rows()[0].value, (Json{{"themes", Json::array()}}));
}

TEST_F(CustomThemes, ConcurrentChangesAllSurvive) {
  constexpr int THREADS = 6, EACH = 5;
  std::vector<std::thread> workers;
  for (int t = 0; t < THREADS; ++t)
    workers.emplace_back([&, t] {
      // Each worker opens its own scope and session; the main thread opens its scope only after
      // the joins.
      OwnerScope scope(alice_, false);
      auto session = db::open_session();
      for (int i = 0; i < EACH; ++i) create_custom_theme(session, request(util::concat("t", std::to_string(t))));
    });
  for (auto& w : workers) w.join();
  OwnerScope scope(alice_, false);
  auto session = db::open_session();
  // All 6 * 5 = 30 creates change the same JSON array. If two workers read the same list and both
  // wrote it back, one theme would be lost and the count would fall short.
  EXPECT_EQ(list_custom_themes(session).size(), size_t(THREADS * EACH));
  EXPECT_EQ(rows().size(), 1u) << "first creations at once add a single row";
}

TEST(NormalizeTheme, StoredFormsBecomeResponses) {
  struct Case {
    // Holds just the keys a case is about; other keys of the response are not compared.
    Json stored;
    Json expected_subset;
  };
  // A numeric id becomes text, a missing user becomes "local", and a blank URL becomes null while
  // a padded one is trimmed. Several entries lack name and description, so normalizing must accept
  // that as well.
  const Case cases[] = {
      {{{"id", "x"}, {"name", "N"}, {"description", "D"}},
       {{"id", "x"}, {"user", "local"}, {"logo", nullptr}, {"logo_url", nullptr}, {"company_name", nullptr},
        {"data", Json::object()}}},
      {{{"id", 5}, {"name", "N"}, {"description", "D"}, {"user", "someone"}}, {{"id", "5"}, {"user", "someone"}}},
      {{{"id", "x"}, {"logo_url", "   "}}, {{"logo_url", nullptr}}},
      {{{"id", "x"}, {"logo_url", " /app_data/images/a.png "}}, {{"logo_url", "/app_data/images/a.png"}}},
      {{{"id", "x"}, {"logo_url", "https://cdn.example/l.png"}}, {{"logo_url", "https://cdn.example/l.png"}}},
      {{{"id", "x"}, {"data", {{"k", 1}}}}, {{"data", {{"k", 1}}}}},
  };
  for (const auto& c : cases) {
    const Json out = records::dump(normalize_theme(c.stored));
    for (const auto& [key, value] : c.expected_subset.items()) EXPECT_EQ(out[key], value) << c.stored.dump() << " " << key;
  }
}

}  // namespace
}  // namespace qv::core
