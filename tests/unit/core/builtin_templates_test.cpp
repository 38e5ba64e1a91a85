/*
 * Runs the startup import of built-in templates on a scratch folder tree and checks the rows,
 * copied static files and import records it leaves behind. A test writes template folders under
 * root_, runs the import, then reads the template table back and looks at the copies under
 * data/templates. Most tests import more than once on the same tree, because what a later run
 * updates, removes or leaves alone depends on what the earlier one stored. The restart tests also
 * age a copied file after an import, which lets them tell a repeated copy from an untouched one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/db/engine.hpp"
#include "core/db/models/template_models.hpp"
#include "core/db/table.hpp"
#include "core/templates/builtin_templates.hpp"
#include "two_user_sqlite_env.hpp"
#include "util/file_bytes.hpp"

namespace qv::core {
namespace {

namespace fs = std::filesystem;
using db::TemplateV2;

// The argument is spliced into the JSON text unescaped, so it must hold no quotes or backslashes,
// or the parse throws or yields another document.
Json layouts_with_image(const std::string& data) {
  return Json::parse(R"({"layouts": [{"id": "intro", "description": "Opening slide with a background",
    "components": [{"id": "bg", "description": "Background picture", "position": {"x": 0, "y": 0},
      "elements": [{"type": "image", "name": "background", "data": ")" + data + R"(", "is_icon": false, "decorative": true,
                    "position": {"x": 0, "y": 0}, "size": {"width": 1280, "height": 720}}]}]}]})");
}

class BuiltinTemplates : public qv::test::TwoUserSqliteEnv {
 protected:
  // The source folders and the data directory are siblings under dir_, so copying into
  // data/templates cannot alter the tree the import reads from.
  void configure() override {
    set_for_test("APP_DATA_DIRECTORY", (dir_ / "data").string());
    root_ = dir_ / "templates";
  }
  // A template of Alice's own, stored under `id`.
  void insert_alices_template(const std::string& id) {
    auto session = db::open_session();
    TemplateV2 mine;
    mine.id = id;
    mine.owner_id = alice_;
    mine.name = "Alice's own";
    db::Table<TemplateV2>::insert(session, mine);
  }
  // Writing to an existing folder replaces template.json and bg.png but leaves other files there,
  // so a test that added more must delete them itself. Each stream is a temporary that closes at
  // the end of its statement, so the contents are on disk before an import reads them.
  void write_template(const std::string& folder, Json json, bool with_static = true) {
    fs::create_directories(root_ / folder);
    std::ofstream(root_ / folder / "template.json") << json.dump();
    if (with_static) {
      fs::create_directories(root_ / folder / "static/img");
      std::ofstream(root_ / folder / "static/img/bg.png") << "png";
    }
  }
  // The query has no filter: users' own rows come back too, not just the built-in ones. The order
  // by id is what lets tests index the result, as "general" sorts before "mine" and "modern".
  std::vector<TemplateV2> builtin_rows() {
    auto session = db::open_session();
    return db::Table<TemplateV2>::query().order_by("\"template_v2\".\"id\"").all(session);
  }
  fs::path root_;
};

TEST_F(BuiltinTemplates, ImportsFoldersRewritesStaticUrlsAndRemovesStaleOnes) {
  // The doubled slash and the dot segment must be normalised away: the stored url expected below
  // is plain /app_data/templates/general/static/img/bg.png.
  Json general = layouts_with_image("static/img//./bg.png");
  // The capitalised weight is expected back in lower case, under both icon_type and icon_weight.
  general["settings"] = Json{{"icon_weight", "Fill"}};
  general["fonts"] = Json{{"Inter", "https://f/inter.ttf"}};
  general["thumbnail"] = "static/img/bg.png";
  // Here "static/" stands in the middle of the string, not at its start, so it must not count as
  // an asset; the images list checked below holds only the bg.png url.
  general["note"] = "images/static/x.png";
  write_template("general", general);
  Json named = layouts_with_image("https://x/y.png");
  // The spaces are trimmed from the id, and the id differs from the folder name b-modern, so the
  // row is stored as "modern".
  named["id"] = " modern ";
  named["name"] = "Modern";
  write_template("b-modern", named, false);
  // A folder without template.json is skipped without an error, which is why two rows are expected
  // from three folders.
  fs::create_directories(root_ / "not-a-template");

  import_default_templates_on_startup(root_);
  auto rows = builtin_rows();
  ASSERT_EQ(rows.size(), 2u);
  const TemplateV2& g = rows[0];
  // This template.json gives neither id nor name, so both come out as the folder's name.
  EXPECT_EQ(g.id, "general");
  EXPECT_EQ(g.name, "general");
  EXPECT_FALSE(g.description);
  EXPECT_TRUE(g.is_default);
  EXPECT_FALSE(g.owner_id);
  const std::string url = "/app_data/templates/general/static/img/bg.png";
  EXPECT_EQ(g.layouts["layouts"][0]["components"][0]["elements"][0]["data"], url);
  // The picture is used by the element and again as the thumbnail, yet images lists its url once.
  EXPECT_EQ(g.assets, (Json{{"template_id", "general"}, {"icon_type", "fill"}, {"icon_weight", "fill"},
                            {"fonts", {{"Inter", "https://f/inter.ttf"}}}, {"images", {url}}, {"thumbnail", url}}));
  EXPECT_TRUE(fs::exists(dir_ / "data/templates/general/static/img/bg.png"));
  EXPECT_EQ(rows[1].id, "modern");
  EXPECT_EQ(rows[1].name, "Modern");
  // The lookup goes from folder name to the id inside template.json, so "b-modern" gives "modern".
  EXPECT_EQ(resolve_default_template_id("b-modern", root_), "modern");
  EXPECT_EQ(resolve_default_template_id("general", root_), "general");
  for (const char* bad : {"../general", "a/b", ".", "", "missing"}) EXPECT_FALSE(resolve_default_template_id(bad, root_)) << bad;

  // A changed folder updates its row in place; a removed folder takes its row and files along.
  general["name"] = "General";
  write_template("general", general);
  fs::remove_all(root_ / "b-modern");
  import_default_templates_on_startup(root_);
  rows = builtin_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "General");
  // A missing root changes nothing; an empty one removes every built-in template.
  import_default_templates_on_startup(dir_ / "nowhere");
  EXPECT_EQ(builtin_rows().size(), 1u);
  fs::remove_all(root_ / "general");
  import_default_templates_on_startup(root_);
  EXPECT_TRUE(builtin_rows().empty());
  EXPECT_FALSE(fs::exists(dir_ / "data/templates/general"));
}

TEST_F(BuiltinTemplates, BadFoldersStopTheImport) {
  // The path starts with static/ but climbs out of that folder, so the import refuses it, and the
  // message quotes the path as it was written.
  write_template("a", layouts_with_image("static/../x.png"));
  try {
    import_default_templates_on_startup(root_);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Invalid default template static asset path: static/../x.png");
  }
  // Each bad folder is removed before the next is written; otherwise the old one could raise the
  // error and the next case would pass without being tested.
  fs::remove_all(root_ / "a");
  Json bad_id = layouts_with_image("x");
  bad_id["id"] = "a/b";
  write_template("c", bad_id);
  EXPECT_THROW(import_default_templates_on_startup(root_), std::runtime_error);
  fs::remove_all(root_ / "c");
  write_template("d", Json{{"layouts", Json::array()}});  // no layout: the layouts do not validate
  EXPECT_ANY_THROW(import_default_templates_on_startup(root_));
}

TEST_F(BuiltinTemplates, DotIdsAreRefusedAndNeverNameAFolderToRemove) {
  // Joined to data/templates, the id ".." names the data directory itself, while "." and an empty
  // id name the whole templates folder. Removing a folder by such an id would take keep.png or
  // every template's copies with it.
  const fs::path data = dir_ / "data";
  fs::create_directories(data / "images");
  std::ofstream(data / "images/keep.png") << "keep";
  for (const char* id : {".", ".."}) {
    Json dotted = layouts_with_image("static/img/bg.png");
    dotted["id"] = id;
    write_template("dotted", dotted);
    try {
      import_default_templates_on_startup(root_);
      ADD_FAILURE() << id;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Default template id cannot contain path separators: ") + id);
    }
    fs::remove_all(root_ / "dotted");
    EXPECT_FALSE(resolve_default_template_id("dotted", root_)) << id;
  }
  // Built-in rows whose ids name no plain folder (written by other means) are removed as stale
  // rows while the folders their ids would name stay.
  {
    // The rows go straight into the table because the import refuses the dot ids, as the loop
    // above shows. The enclosing block ends this session before the import runs.
    auto session = db::open_session();
    for (const char* id : {"..", ".", ""}) {
      TemplateV2 row;
      row.id = id;
      row.name = "odd";
      row.is_default = true;
      db::Table<TemplateV2>::insert(session, row);
    }
  }
  import_default_templates_on_startup(root_);
  EXPECT_TRUE(builtin_rows().empty());
  EXPECT_TRUE(fs::exists(data / "images/keep.png"));
}

TEST_F(BuiltinTemplates, AUsersRowWithTheSameIdIsOverwrittenInPlace) {
  insert_alices_template("general");
  write_template("general", layouts_with_image("static/img/bg.png"));
  import_default_templates_on_startup(root_);
  auto rows = builtin_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "general");
  EXPECT_TRUE(rows[0].is_default);
  // The owner survives although the row is now a default one, unlike a freshly imported row, whose
  // owner_id is empty.
  EXPECT_EQ(rows[0].owner_id, alice_);  // the import overwrites the listed columns only
  EXPECT_EQ(rows[0].assets["template_id"], "general");
}

// A start whose folders, rows and copied files still match the last import leaves them as they
// are; anything that differs from it brings that folder's import back. Whether a folder was
// imported again shows in its copied file: the import copies it anew, with a new modification
// time, so an old time set on the copy survives only a start that left the folder alone.
class BuiltinTemplateRestarts : public BuiltinTemplates {
 protected:
  fs::path copy() const { return dir_ / "data/templates/general/static/img/bg.png"; }
  // The ageing has to follow the import, since the copy does not exist before it and setting the
  // time of a missing file throws.
  void import_and_age_the_copy() {
    import_default_templates_on_startup(root_);
    fs::last_write_time(copy(), aged_);
  }
  // The existence test comes first so that a missing copy counts as not aged instead of throwing.
  bool copy_is_aged() const { return fs::exists(copy()) && fs::last_write_time(copy()) == aged_; }
  void execute(const std::string& sql) {
    auto session = db::open_session();
    session.execute(sql);
  }
  const fs::file_time_type aged_ = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
};

TEST_F(BuiltinTemplateRestarts, AnUnchangedFolderIsLeftAsItIs) {
  insert_alices_template("mine");
  write_template("general", layouts_with_image("static/img/bg.png"));
  import_and_age_the_copy();
  const auto before = builtin_rows();
  import_default_templates_on_startup(root_);
  // The old time is still there, so the second start did not copy the file again.
  EXPECT_TRUE(copy_is_aged());
  const auto after = builtin_rows();
  ASSERT_EQ(after.size(), 2u);
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(after[i].id);
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].layouts, before[i].layouts);
    EXPECT_EQ(after[i].assets, before[i].assets);
    EXPECT_EQ(after[i].owner_id, before[i].owner_id);
    EXPECT_TRUE(after[i].updated_at == before[i].updated_at);  // not written again
  }
  EXPECT_EQ(after[1].name, "Alice's own");
}

TEST_F(BuiltinTemplateRestarts, WhateverDiffersFromTheLastImportBringsItBack) {
  const Json original = layouts_with_image("static/img/bg.png");
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  // The lambdas capture by reference and are called inside this test only, while original and the
  // fixture are alive. Each one disturbs a single thing after a complete import.
  const std::vector<Case> cases = {
      {"template.json changed", [&] {
         Json renamed = original;
         renamed["name"] = "Renamed";
         std::ofstream(root_ / "general/template.json") << renamed.dump();
       }},
      {"a static file changed", [&] { std::ofstream(root_ / "general/static/img/bg.png") << "new picture"; }},
      {"a static file added", [&] { std::ofstream(root_ / "general/static/img/more.png") << "more"; }},
      {"the row deleted", [&] { execute("DELETE FROM \"template_v2\" WHERE \"id\" = 'general'"); }},
      {"the row edited", [&] { execute("UPDATE \"template_v2\" SET \"name\" = 'edited', \"assets\" = '{}'"); }},
      {"the row no longer built-in", [&] { execute("UPDATE \"template_v2\" SET \"is_default\" = 0"); }},
      {"a copied file changed", [&] {
         // The old time is put back after the write, so the changed contents cannot be noticed by
         // a fresh time, and copy_is_aged turns false only if the import really copies the file
         // again.
         std::ofstream(copy()) << "tampered";
         fs::last_write_time(copy(), aged_);
       }},
      {"a stray file among the copies", [&] { std::ofstream(copy().parent_path() / "stray.png") << "stray"; }},
      {"the copies removed", [&] { fs::remove_all(dir_ / "data/templates/general"); }},
      {"the import records lost", [&] { fs::remove(dir_ / "data/.builtin_templates_import.json"); }},
      {"the import records damaged", [&] { std::ofstream(dir_ / "data/.builtin_templates_import.json") << "{\"gen"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_template("general", original);
    // write_template does not clear the extra picture left by the "static file added" case, so it
    // is removed here to give every case the same starting folder.
    fs::remove(root_ / "general/static/img/more.png");
    import_and_age_the_copy();
    c.change();
    import_default_templates_on_startup(root_);
    EXPECT_FALSE(copy_is_aged());
    // The row and the copies are again exactly what the folder gives.
    Json expected_name = Json::parse(util::file_bytes(root_ / "general/template.json")).value("name", "general");
    const auto rows = builtin_rows();
    EXPECT_EQ(rows.size(), 1u);
    // An ASSERT would leave the whole test at the first bad case, and indexing rows[0] without a
    // row would be undefined.
    if (rows.size() != 1) continue;  // the other cases still run
    EXPECT_EQ(rows[0].name, expected_name.get<std::string>());
    EXPECT_TRUE(rows[0].is_default);
    EXPECT_EQ(rows[0].assets["template_id"], "general");
    EXPECT_EQ(util::file_bytes(copy()), util::file_bytes(root_ / "general/static/img/bg.png"));
    EXPECT_FALSE(fs::exists(copy().parent_path() / "stray.png"));
    // Comparing the two existence results covers both directions: more.png is copied in the case
    // that adds it and is absent from the copies in the others.
    EXPECT_EQ(fs::exists(copy().parent_path() / "more.png"), fs::exists(root_ / "general/static/img/more.png"));
  }
}

// A folder taken out of the installation loses its row and record; brought back, it is imported
// anew, not taken as unchanged. The records stay out of the database's tables.
TEST_F(BuiltinTemplateRestarts, AFolderRemovedAndBroughtBackIsImportedAgain) {
  write_template("general", layouts_with_image("static/img/bg.png"));
  import_and_age_the_copy();
  // Moving the folder aside keeps its contents as they were, so when it returns only the dropped
  // record and row can make the import treat it as new.
  fs::rename(root_ / "general", dir_ / "aside");
  import_default_templates_on_startup(root_);
  EXPECT_TRUE(builtin_rows().empty());
  {
    auto session = db::open_session();
    EXPECT_FALSE(session.select_value("SELECT \"key\" FROM \"keyvaluesqlmodel\""));
  }
  EXPECT_EQ(util::file_bytes(dir_ / "data/.builtin_templates_import.json").find("general"), std::string::npos);
  fs::rename(dir_ / "aside", root_ / "general");
  import_default_templates_on_startup(root_);
  ASSERT_EQ(builtin_rows().size(), 1u);
  EXPECT_TRUE(fs::exists(copy()));
  // A missing copy would also count as not aged, so this check means something only together with
  // the existence check before it.
  EXPECT_FALSE(copy_is_aged());
}

}  // namespace
}  // namespace qv::core
