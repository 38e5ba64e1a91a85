/*
 * Runs the upload handler of the template intake from request to response, with a fake runner
 * standing in for the Node renderer. The fixture points the data and temporary folders into the
 * test's own directory and writes a one-slide deck there; a test then fills a request, calls the
 * handler with a service on that runner, and looks at three places: the response, the files under
 * the data folder, and last_task.json, which shows the task the runner was handed. Settings are
 * read from the process, so a test that needs a special one sets it before the call.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "archive/zip_package.hpp"
#include "assets/export/export_task_service.hpp"
#include "assets/template_intake/fonts_upload_and_preview.hpp"
#include "assets/template_intake/working_directory.hpp"
#include "core/owner/owner_context.hpp"
#include "core/settings/settings.hpp"
#include "core/temp_files/temp_file_service.hpp"
#include "fake_export_runner.hpp"
#include "pptx_fixture.hpp"
#include "two_user_sqlite_env.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"

namespace qv::assets {
namespace {

namespace fs = std::filesystem;

// Holds one valid upload in deck_. A test that needs a faulty or different deck changes a copy of
// it or overwrites the file behind it.
class TemplateIntake : public qv::test::TwoUserSqliteEnv {
 protected:
  void configure() override {
    set_for_test("APP_DATA_DIRECTORY", (dir_ / "data").string());
    set_for_test("TEMP_DIRECTORY", (dir_ / "temp").string());
    set_for_test("FAKE_RUNNER_LOG", dir_.string());
    keep_setting("FAKE_RUNNER_MODE");
    // Both settings are cleared so that values from the surrounding environment cannot change the
    // results: with an API origin set, for instance, the URLs would no longer start with
    // /app_data/.
    core::settings::unset("FAKE_RUNNER_MODE");
    keep_setting("NEXT_PUBLIC_FAST_API");
    core::settings::unset("NEXT_PUBLIC_FAST_API");
    test::write_fake_runner(dir_ / "runner");
    // The run names Roboto explicitly, which gives the font replacement something to find in the
    // slide.
    const std::string slide = test::part(
        "p:sld", test::tree(test::shape(
                     "<a:p><a:r><a:rPr><a:latin typeface=\"Roboto\"/></a:rPr><a:t>Hello</a:t></a:r></a:p>")));
    // The slide size of 9144000 by 6858000 is 4:3 on purpose: the first test relies on it to show
    // that the task's height does not follow the deck.
    test::write_package(dir_ / "Deck.pptx",
                        {{"[Content_Types].xml", "<Types/>"},
                         {"ppt/presentation.xml",
                          test::part("p:presentation", R"(<p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst>)"
                                                       R"(<p:sldSz cx="9144000" cy="6858000"/>)")},
                         {"ppt/_rels/presentation.xml.rels", test::rels({{"rId2", {"slide", "slides/slide1.xml"}}})},
                         {"ppt/slides/slide1.xml", slide}});
    deck_.filename = "Deck.pptx";
    deck_.path = dir_ / "Deck.pptx";
    // Taken after the package is written. A test that rewrites the file has to set the size again.
    deck_.size = fs::file_size(deck_.path);
  }
  ExportTaskService service() const { return ExportTaskService(dir_ / "runner", "node", 30); }
  web::UploadedFile deck_;
};

TEST_F(TemplateIntake, StoresTheRewrittenDeckAndItsPreviewsInTheUsersFolder) {
  // The owner has to be in scope during the handler call, since it decides that the files go below
  // users/ and the owner's id.
  core::OwnerScope alice(alice_, false);
  FontsUploadAndSlidesPreviewRequest request;
  request.pptx_file = &deck_;
  // The three lists run in parallel: position 0 says that Roboto becomes Inter, loaded from the
  // URL at position 0.
  request.google_font_original_names = {"Roboto"};
  request.google_font_replacement_names = {"Inter"};
  request.google_font_urls = {"https://fonts.example/inter.ttf"};
  const auto response = upload_fonts_and_preview_handler(request, service());

  // The preview folder's own name is not known in advance, so the URL is checked at its start and
  // its end.
  const std::string prefix = "/app_data/uploads/users/" + alice_ + "/template-previews/";
  EXPECT_TRUE(response.pptx_url.starts_with(prefix) && response.pptx_url.ends_with("/Deck-modified.pptx"))
      << response.pptx_url;
  EXPECT_EQ(response.modified_pptx_url, response.pptx_url);
  ASSERT_EQ(response.slide_image_urls.size(), 1u);
  EXPECT_TRUE(response.slide_image_urls[0].ends_with("/slide_1.png"));
  // The map is keyed by the replacement name; Roboto does not appear in it.
  EXPECT_EQ(response.fonts, (Json{{"Inter", "https://fonts.example/inter.ttf"}}));

  // Cutting the 10 characters of "/app_data/" leaves the path relative to the data folder, which
  // turns the public URL back into the stored file.
  const fs::path stored = dir_ / "data" / response.pptx_url.substr(std::string("/app_data/").size());
  const std::string slide = *archive::ZipPackage(stored, archive::ZipLimits{}).read_if_present("ppt/slides/slide1.xml");
  EXPECT_NE(slide.find("typeface=\"Inter\""), std::string::npos);
  const Json rendered = Json::parse(std::ifstream(dir_ / "last_task.json"))["task"];
  EXPECT_EQ(rendered["type"], "json-to-images");
  EXPECT_EQ(rendered["width"], 1280);
  // A 4:3 deck: its slides are fitted into the 16:9 stage the decks are drawn on.
  EXPECT_EQ(rendered["height"], 720);
  EXPECT_EQ(rendered["fonts"]["Inter"], "https://fonts.example/inter.ttf");
}

// The intake's working folder is made in the server's temporary tree (TEMP_DIRECTORY), which
// the start-up wipe clears, so a folder left by a crash does not outlive the next start.
TEST_F(TemplateIntake, WorkingFolderLivesInTheServersTemporaryTree) {
  // Declared outside the block so that the path can still be checked once the destructor has run.
  fs::path made;
  {
    IntakeWorkingDirectory work;
    made = work.path();
    EXPECT_EQ(made.parent_path(), core::TEMP_FILE_SERVICE().base_dir());
    EXPECT_TRUE(made.filename().string().starts_with("qv-intake-")) << made;
    EXPECT_TRUE(fs::is_directory(made));
  }
  EXPECT_FALSE(fs::exists(made));
}

TEST_F(TemplateIntake, ChecksRunInOrderBeforeAnythingIsRead) {
  web::UploadedFile font;
  font.filename = "x.ttf";
  web::UploadedFile ppt = deck_;
  ppt.filename = "deck.ppt";
  struct Case {
    std::function<void(FontsUploadAndSlidesPreviewRequest&)> edit;
    std::string detail;
  };
  // The first and third cases also carry a .ppt deck, yet expect the message about fonts: that is
  // what shows the font checks come before the file type check.
  const Case cases[] = {
      {[&](auto& r) { r.font_files = {&font}; r.pptx_file = &ppt; },
       "Both font_files and original_font_names must be provided together"},
      {[&](auto& r) { r.font_files = {&font}; r.original_font_names = {"A", "B"}; },
       "Number of font files must match number of original font names"},
      {[&](auto& r) { r.google_font_names = {"Inter"}; r.pptx_file = &ppt; },
       "Both Google font replacement names and URLs must be provided together"},
      {[&](auto& r) { r.pptx_file = &ppt; }, "Invalid file type. Expected PPTX file"},
      {[&](auto& r) { r.max_slides = 0; }, "max_slides must be greater than zero"},
  };
  for (const auto& c : cases) {
    FontsUploadAndSlidesPreviewRequest request;
    request.pptx_file = &deck_;
    // Applied after the valid deck is set, because some edits put the .ppt in its place.
    c.edit(request);
    try {
      upload_fonts_and_preview_handler(request, service());
      ADD_FAILURE() << c.detail;
    } catch (const web::HttpError& e) {
      EXPECT_EQ(e.status, 400);
      EXPECT_EQ(e.detail, c.detail);
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "data/uploads")) << "nothing is stored before the checks pass";
}

TEST_F(TemplateIntake, WithoutPreviewsNoRunnerTaskStarts) {
  FontsUploadAndSlidesPreviewRequest request;
  request.pptx_file = &deck_;
  request.get_slide_images = false;
  const auto response = upload_fonts_and_preview_handler(request, service());
  EXPECT_TRUE(response.slide_image_urls.empty());
  // The runner leaves this file when it gets a task, so its absence shows that none was started.
  EXPECT_FALSE(fs::exists(dir_ / "last_task.json"));
  // No owner: the preview folder lies directly under the uploads folder; the deck keeps its name.
  EXPECT_TRUE(response.pptx_url.starts_with("/app_data/uploads/template-previews/")) << response.pptx_url;
  // No font is replaced here, so the URL does not end in a name built from Deck.pptx as it does in
  // the first test.
  EXPECT_TRUE(response.pptx_url.ends_with("/presentation.pptx"));
}

// The intake's font step reads a shared layout once per slide; passing the package's unpacking
// limit there refuses the upload with the package check's answer, before any preview is made.
TEST_F(TemplateIntake, FontStepThatPassesTheUnpackingLimitRefusesTheUpload) {
  const auto entries = test::slides_sharing_one_layout(
      3, 40000, "<a:r><a:rPr><a:latin typeface=\"Roboto\"/></a:rPr><a:t>Hello</a:t></a:r>");
  test::write_package(deck_.path, entries);
  deck_.size = fs::file_size(deck_.path);
  // With 1000 bytes to spare, reading each entry once stays within the limit; it takes the
  // repeated reads of the shared layout to pass it.
  const std::string limit = std::to_string(test::unpacked_size(entries) + 1000);
  set_for_test("ZIP_MAX_PACKAGE_BYTES", limit);
  FontsUploadAndSlidesPreviewRequest request;
  request.pptx_file = &deck_;
  try {
    upload_fonts_and_preview_handler(request, service());
    ADD_FAILURE() << "the intake went on";
  } catch (const web::HttpError& e) {
    EXPECT_EQ(e.status, 400);
    EXPECT_EQ(e.detail, "The uploaded PowerPoint file was refused: the entries unpack to more than " + limit + " bytes in all.");
  }
  EXPECT_FALSE(fs::exists(dir_ / "last_task.json"));
}

}  // namespace
}  // namespace qv::assets
