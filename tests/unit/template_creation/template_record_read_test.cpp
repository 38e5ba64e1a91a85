// A template's record (GET /template/{id} and the answers of the routes that change one) reads
// only the columns it shows and carries the stored layouts and merged components into it unread:
// the answer must stay, byte for byte, what the row read whole gives, whatever the row holds
// (text in the server's own form or another tool's, text that is not JSON, nulls).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "core/db/column_subset_query.hpp"
#include "core/db/engine.hpp"
#include "core/db/migrations/startup_migration.hpp"
#include "core/db/models.hpp"
#include "core/ids/uuid_text.hpp"
#include "core/owner/owner_context.hpp"
#include "db_test_env.hpp"
#include "json/writers.hpp"
#include "template_creation/library/template_record.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"

namespace qv::template_creation {
namespace {

using namespace core::db;

class TemplateRecordReadTest : public ::qv::test::DbEngineTest {
 protected:
  void migrate() {
    reset_engine();
    testing::internal::CaptureStdout();
    migrate_database_on_startup();
    testing::internal::GetCapturedStdout();
    reset_engine();
  }
  // The stored text of a JSON column set as it is, the way another tool would write it.
  static void set_stored(DbSession& s, std::string_view column, const std::string& id, const std::string& text) {
    Param value;
    value.kind = Param::Kind::json;
    value.text = text;
    s.execute("UPDATE \"template_v2\" SET \"" + std::string(column) + "\" = ? WHERE id = ?", {value, Param(id)});
  }
};

const std::string AWKWARD = "Été 🚀 \u2028 \"quoted\" \\ tab\t \x01";

Json layouts_of(int n) {
  Json layouts = Json::array();
  for (int i = 0; i < n; ++i)
    layouts.push_back({{"id", "layout-" + std::to_string(i)},
                       {"name", AWKWARD},
                       {"components", Json::array({{{"x", 0.25 * i}, {"w", 1e-05}, {"text", AWKWARD}}})}});
  return layouts;
}

TEST_P(TemplateRecordReadTest, RecordIsWhatTheRowReadWholeGives) {
  migrate();
  auto s = open_session();
  TemplateV2 full;
  full.name = AWKWARD;
  full.description = AWKWARD;
  full.raw_layouts = {{"slides", layouts_of(12)}};  // neither shown nor read
  full.components = {{"parts", layouts_of(12)}};
  full.layouts = {{"name", "deck"}, {"layouts", layouts_of(7)}};
  full.merged_components = {{"groups", layouts_of(3)}, {"big", 9223372036854775807LL}};
  full.theme = {{"not", "a theme"}};  // read, and shown as none
  full.assets = {{"thumbnail", " /thumbs/t.png "}, {"fonts", {{"Inter", "/fonts/inter.woff2"}}}};
  Table<TemplateV2>::insert(s, full);
  TemplateV2 listed;  // the older form: a bare list of layouts
  listed.name = "listed";
  listed.layouts = layouts_of(2);
  Table<TemplateV2>::insert(s, listed);
  TemplateV2 bare;  // every JSON member null
  bare.name = "bare";
  bare.is_default = true;
  Table<TemplateV2>::insert(s, bare);

  // Another tool's text forms: other spacing, raw UTF-8, other number forms, repeated keys.
  set_stored(s, "layouts", listed.id, R"([ {"id" : "a", "t": "\ud83d\ude00", "k": 1, "k": 2}, {"n": 1.50E1, "u": "ü"} ])");
  if (!pg()) {
    // PostgreSQL refuses text that is not JSON in a JSON column; SQLite keeps what it is given.
    set_stored(s, "merged_components", listed.id, "[1, 2");
    set_stored(s, "layouts", bare.id, "{\"layouts\": [1, 2");
  }

  const web::Request request = web::Request::from_target("GET", "/api/v1/ppt/template/x");
  for (const auto& id : {full.id, listed.id, bare.id}) {
    const Json carried = visible_template_record_json(s, id, request);
    const Json whole = template_record_json(load_visible_template(s, id), request);
    EXPECT_EQ(json::dumps_compact(carried, /*ensure_ascii=*/false), json::dumps_compact(whole, false)) << id;
    // The other text forms of the answer (ASCII escapes, spaced) come out as from the tree too.
    EXPECT_EQ(json::dumps_spaced(carried), json::dumps_spaced(whole)) << id;
  }
  EXPECT_EQ(visible_template_record_json(s, full.id, request)["layout_count"], 7);
  EXPECT_EQ(visible_template_record_json(s, listed.id, request)["layout_count"], 2);
}

TEST_P(TemplateRecordReadTest, AnotherOwnersOrAMissingTemplateIsNotFound) {
  migrate();
  auto s = open_session();
  User other;
  other.username = "other";
  Table<User>::insert(s, other);
  TemplateV2 theirs;
  theirs.name = "theirs";
  {
    core::OwnerScope scope(other.id, false);
    Table<TemplateV2>::insert(s, theirs);
  }
  const web::Request request = web::Request::from_target("GET", "/api/v1/ppt/template/x");
  for (const auto& id : {theirs.id, core::new_uuid(), std::string("not a key")}) {
    core::OwnerScope scope(core::new_uuid(), false);
    try {
      visible_template_record_json(s, id, request);
      ADD_FAILURE() << "answered a template that is not the caller's";
    } catch (const web::HttpError& e) {
      EXPECT_EQ(e.status, 404);
    }
    EXPECT_FALSE(row_exists<TemplateV2>(s, id));
  }
  core::OwnerScope mine(other.id, false);
  EXPECT_TRUE(row_exists<TemplateV2>(s, theirs.id));
}

QV_INSTANTIATE_ENGINES(TemplateRecordReadTest);

}  // namespace
}  // namespace qv::template_creation
