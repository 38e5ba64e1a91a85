// Template certification of slides that come from a real deck: LibreOffice writes a PPTX from an
// ODP made here, the export runner reads it into source slides ("pptx-to-json") and draws their
// images ("json-to-images"), and each slide goes through the per-slide flow with the configured
// model client against a loopback fake. So the passes see what an upload gives them: the
// runner's element JSON and the runner's own PNG of the slide.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <nlohmann/json.hpp>

#include "core/temp_files/server_temp_tree.hpp"
#include "assets/export/export_task_service.hpp"
#include "fake_http_server.hpp"
#include "records/record.hpp"
#include "template_creation/slide_generation/generate_slide_layout.hpp"
#include "two_user_sqlite_env.hpp"
#include "unit/ai/llm_fake_provider.hpp"
#include "util/child_process.hpp"
#include "util/crypto.hpp"
#include "util/office_profile.hpp"
#include "util/source_dir.hpp"

namespace qv::template_creation {
namespace {

namespace fs = std::filesystem;
using qv::test::CannedReply;
using qv::test::FakeHttpServer;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A 16x16 PNG of one teal colour, placed on the second slide as a picture.
constexpr const char* kPicturePng =
    "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFklEQVR4nGOQmtdPEmIY1TCqYfhqAABjXEcQVi7KygAAAABJRU5ErkJggg==";

// Two 16:9 slides: a title above a body text; a title, a caption and a picture.
std::string fixture_odp() {
  const std::string frame = R"(<draw:frame draw:style-name="gr1" svg:x="%X" svg:y="%Y" svg:width="%W" svg:height="%H">)";
  auto box = [&](const std::string& x, const std::string& y, const std::string& w, const std::string& h) {
    std::string f = frame;
    for (auto [key, value] : {std::pair{"%X", x}, {"%Y", y}, {"%W", w}, {"%H", h}}) f.replace(f.find(key), 2, value);
    return f;
  };
  auto text_box = [&](const std::string& x, const std::string& y, const std::string& w, const std::string& h,
                      const std::string& style, const std::string& text) {
    return box(x, y, w, h) + "<draw:text-box><text:p text:style-name=\"" + style + "\">" + text +
           "</text:p></draw:text-box></draw:frame>";
  };
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:automatic-styles>
 <style:page-layout style:name="PM1"><style:page-layout-properties fo:margin-top="0cm" fo:margin-bottom="0cm"
  fo:margin-left="0cm" fo:margin-right="0cm" fo:page-width="33.867cm" fo:page-height="19.05cm"
  style:print-orientation="landscape"/></style:page-layout>
 <style:style style:name="dp1" style:family="drawing-page"><style:drawing-page-properties draw:fill="solid"
  draw:fill-color="#ffffff"/></style:style>
 <style:style style:name="gr1" style:family="graphic"><style:graphic-properties draw:fill="none" draw:stroke="none"/></style:style>
 <style:style style:name="Title" style:family="paragraph"><style:text-properties fo:font-size="40pt"
  fo:font-weight="bold" fo:color="#12355b" style:font-name="Liberation Sans" fo:font-family="'Liberation Sans'"/></style:style>
 <style:style style:name="Body" style:family="paragraph"><style:text-properties fo:font-size="20pt"
  fo:color="#333333" style:font-name="Liberation Sans" fo:font-family="'Liberation Sans'"/></style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1" draw:style-name="dp1"/></office:master-styles>
<office:body><office:presentation>
<draw:page draw:name="page1" draw:style-name="dp1" draw:master-page-name="Default">
)") + text_box("2cm", "1.5cm", "29cm", "3cm", "Title", "Harbour traffic this quarter") +
         text_box("2cm", "6cm", "29cm", "8cm", "Body",
                  "Container arrivals rose by a tenth while ferry crossings held steady through the winter months.") +
         R"(</draw:page>
<draw:page draw:name="page2" draw:style-name="dp1" draw:master-page-name="Default">
)" + text_box("2cm", "1.5cm", "14cm", "3cm", "Title", "The new pier") +
         text_box("2cm", "6cm", "14cm", "6cm", "Body", "Opened in March for the larger ferries.") +
         box("18cm", "4cm", "13cm", "12cm") + "<draw:image><office:binary-data>" + kPicturePng +
         "</office:binary-data></draw:image></draw:frame>" + R"(
</draw:page>
</office:presentation></office:body></office:document>
)";
}

std::string chat_completion(const Json& content) {
  return Json{{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content.dump()}}},
                            {"finish_reason", "stop"}}}}}
      .dump();
}

// The index of the first element of `type` whose text holds `words` (any text for "").
long long element_index(const Json& elements, const std::string& type, const std::string& words = "") {
  for (size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].value("type", "") != type) continue;
    if (words.empty() || elements[i].dump().find(words) != std::string::npos) return static_cast<long long>(i);
  }
  return -1;
}

// The fixture deck as the runner sees it: its source slides and the runner's image of each. The
// conversion (LibreOffice, then the runner twice) is most of the suite's time and its result is
// only read, so it is made once, by the first test, in a folder of the suite's own laid out like
// a test's (data and temp folders); every test gets a copy of it in its own folder, with the
// paths in the slides and the images pointing there, as if it had converted the deck itself.
class RealDeckSlides : public qv::test::TwoUserSqliteEnv {
 protected:
  struct ConvertedDeck {
    fs::path dir;
    std::vector<Json> layouts;
    std::vector<std::string> images;
    ~ConvertedDeck() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  };

  void configure() override {
    set_for_test("APP_DATA_DIRECTORY", (dir_ / "data").string());
    set_for_test("TEMP_DIRECTORY", (dir_ / "temp").string());
  }

  void SetUp() override {
    qv::test::TwoUserSqliteEnv::SetUp();
    if (!deck_) {
      convert_deck();
      configure();  // this test's own folders again
      if (HasFatalFailure()) return;
    }
    // The runner drew the slides in this server's temporary folder under the suite's root; the
    // folder of the same name under this test's root is claimed, and so emptied, before the
    // copies land in it.
    (void)core::current_server_temp_folder();
    for (const auto& entry : fs::directory_iterator(deck_->dir)) {
      if (entry.path().filename() == "deck") continue;  // LibreOffice's work folder and profile
      fs::copy(entry.path(), dir_ / entry.path().filename(),
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    const auto here = [&](std::string text) {
      const std::string from = deck_->dir.string(), to = dir_.string();
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
      return text;
    };
    for (size_t i = 0; i < deck_->layouts.size(); ++i) {
      const Json layout = Json::parse(here(deck_->layouts[i].dump()));
      slides_.push_back(records::parse<slides::RawSlideLayout>(layout));
      elements_.push_back(layout["elements"]);
      images_.push_back(here(deck_->images[i]));
      ASSERT_TRUE(fs::is_regular_file(images_.back())) << images_.back();
    }
  }

  static void TearDownTestSuite() { deck_.reset(); }

  void convert_deck() {
    auto deck = std::make_unique<ConvertedDeck>();
    std::random_device rd;
    deck->dir = fs::temp_directory_path() / ("qv-real-deck-" + std::to_string(rd()) + std::to_string(rd()));
    const fs::path work = deck->dir / "deck";
    fs::create_directories(work);
    set_for_test("APP_DATA_DIRECTORY", (deck->dir / "data").string());
    set_for_test("TEMP_DIRECTORY", (deck->dir / "temp").string());
    std::ofstream(work / "harbour.fodp") << fixture_odp();
    util::ChildOptions options;
    options.timeout = std::chrono::seconds(180);
    const std::map<std::string, std::string> env{{"HOME", work.string()}, {"PATH", "/usr/bin:/bin"}};
    util::prepare_office_profile("soffice", work / "profile", env);
    const auto converted = util::run_child(
        {"soffice", "-env:UserInstallation=file://" + (work / "profile").string(), "--headless", "--convert-to", "pptx",
         "--outdir", work.string(), (work / "harbour.fodp").string()},
        env, options);
    ASSERT_EQ(converted.exit_code, 0) << converted.stderr_text;
    ASSERT_TRUE(fs::is_regular_file(work / "harbour.pptx")) << converted.stdout_text;

    const assets::ExportTaskService runner(util::source_dir() / "runners" / "export", "node", 180);
    const auto document = runner.convert_pptx_to_json(work / "harbour.pptx");
    ASSERT_EQ(document.layouts.size(), 2u);
    const auto images = runner.render_jsons_to_images(document.layouts, 1280, 720, std::nullopt);
    ASSERT_EQ(images.paths.size(), 2u);
    deck->layouts = document.layouts;
    deck->images = images.paths;
    deck_ = std::move(deck);
  }

  // The answer of the semantic pass: one component holding every element of the slide (the
  // converted deck holds more than the boxes written above), the given ones named.
  static Json manifest(const std::string& id, const Json& elements,
                       const std::vector<std::pair<long long, std::string>>& named) {
    Json indices = Json::array(), annotations = Json::array();
    for (size_t i = 0; i < elements.size(); ++i) indices.push_back(static_cast<long long>(i));
    for (const auto& [index, name] : named) {
      Json annotation{{"path", "elements." + std::to_string(index)}, {"name", name}, {"decorative", false}};
      if (index < static_cast<long long>(elements.size()) && elements[index].value("type", "") == "image")
        annotation["is_icon"] = false;  // a picture is classified as photo or icon
      annotations.push_back(std::move(annotation));
    }
    return Json{{"id", id},
                {"description", "A slide of the harbour report."},
                {"components", {{{"id", "content"}, {"description", "The slide's copy."}, {"element_indices", indices},
                                 {"repeated_items", nullptr}}}},
                {"annotations", annotations}};
  }

  static std::vector<Json> bodies(FakeHttpServer& server) {
    std::vector<Json> out;
    for (const auto& r : server.requests()) out.push_back(Json::parse(r.body));
    return out;
  }

  // The image the first call of a slide sent, as bytes.
  static std::string sent_image(const Json& body) {
    for (const auto& message : body["messages"]) {
      if (!message["content"].is_array()) continue;
      for (const auto& part : message["content"]) {
        if (part.value("type", "") != "image_url") continue;
        const std::string url = part["image_url"]["url"];
        const std::string prefix = "data:image/png;base64,";
        if (url.rfind(prefix, 0) == 0) return util::crypto::base64_decode(url.substr(prefix.size())).value_or("");
      }
    }
    return "";
  }

  static inline std::unique_ptr<ConvertedDeck> deck_;
  std::vector<slides::RawSlideLayout> slides_;
  std::vector<Json> elements_;
  std::vector<std::string> images_;
};

TEST_F(RealDeckSlides, ATextSlideCertifiesInThreeCallsThatSeeTheRunnersImage) {
  const long long title = element_index(elements_[0], "text", "Harbour traffic");
  const long long body = element_index(elements_[0], "text", "Container arrivals");
  ASSERT_GE(title, 0) << elements_[0].dump();
  ASSERT_GE(body, 0) << elements_[0].dump();

  ai::test::SettingsScope scope;
  FakeHttpServer server({CannedReply::json(200, chat_completion(manifest("harbour_title_body", elements_[0], {{title, "title"}, {body, "body"}}))),
                         CannedReply::json(200, chat_completion({{"regions", Json::array()}})),
                         CannedReply::json(200, chat_completion({{"adjustments", Json::array()}}))});
  ai::test::use_fake_provider(scope, server);
  const slides::SlideLayout layout = generate_slide_layout(slides_[0], 0, images_[0]);

  EXPECT_EQ(layout.id, "harbour_title_body");
  ASSERT_EQ(layout.components.size(), 1u);
  const Json tree = records::dump(layout);
  EXPECT_NE(tree.dump().find("Harbour traffic this quarter"), std::string::npos) << tree.dump();
  const auto sent = bodies(server);
  ASSERT_EQ(sent.size(), 3u) << "semantic, flexible regions, text capacity";
  const std::string png = slurp(images_[0]);
  EXPECT_EQ(png.compare(1, 3, "PNG"), 0);
  EXPECT_EQ(sent_image(sent[0]), png) << "the model sees the runner's image of the slide";
  // The element JSON the model reads is the runner's: the body's words are in the payload.
  EXPECT_NE(sent[0].dump().find("Container arrivals rose by a tenth"), std::string::npos);
}

TEST_F(RealDeckSlides, ASlideWithAPictureAsksTheVisualDataPassFirst) {
  const long long picture = element_index(elements_[1], "image");
  const long long title = element_index(elements_[1], "text", "The new pier");
  const long long caption = element_index(elements_[1], "text", "Opened in March");
  ASSERT_GE(picture, 0) << elements_[1].dump();
  ASSERT_GE(title, 0);
  ASSERT_GE(caption, 0);

  ai::test::SettingsScope scope;
  FakeHttpServer server(
      {CannedReply::json(200, chat_completion({{"replacements", Json::array()}})),
       CannedReply::json(200, chat_completion(manifest("pier_with_picture", elements_[1],
                                                       {{title, "title"}, {caption, "caption"}, {picture, "photo"}}))),
       CannedReply::json(200, chat_completion({{"regions", Json::array()}})),
       CannedReply::json(200, chat_completion({{"adjustments", Json::array()}}))});
  ai::test::use_fake_provider(scope, server);
  const slides::SlideLayout layout = generate_slide_layout(slides_[1], 1, images_[1]);

  EXPECT_EQ(layout.id, "pier_with_picture");
  const auto sent = bodies(server);
  ASSERT_EQ(sent.size(), 4u) << "visual data, semantic, flexible regions, text capacity";
  EXPECT_EQ(sent[0]["response_format"]["json_schema"]["name"], "VisualDataReplacementPlanResponse");
  for (const auto& body : sent) EXPECT_EQ(sent_image(body), slurp(images_[1]));
}

TEST_F(RealDeckSlides, AnAnswerNamingNoElementFallsBackWithoutAnotherCall) {
  ai::test::SettingsScope scope;
  // Index 99 names nothing on the slide: the semantic plan cannot be used, and the slide keeps
  // every element in one fallback component after the pass's own repair attempts.
  Json broken = manifest("broken", elements_[0], {{99, "title"}});
  broken["components"][0]["element_indices"].push_back(99);
  FakeHttpServer server(CannedReply::json(200, chat_completion(broken)));
  ai::test::use_fake_provider(scope, server);
  const slides::SlideLayout layout = generate_slide_layout(slides_[0], 0, images_[0]);
  ASSERT_EQ(layout.components.size(), 1u);
  EXPECT_EQ(layout.components[0].elements.size(), slides_[0].elements.size());
  const auto sent = bodies(server);
  EXPECT_EQ(sent.size(), static_cast<size_t>(DEFAULT_VALIDATION_RETRIES)) << "the pass stops at its attempt limit";
  for (const auto& body : sent)
    EXPECT_EQ(body["response_format"]["json_schema"]["name"], sent[0]["response_format"]["json_schema"]["name"])
        << "no pass after the failed semantic one";
}

}  // namespace
}  // namespace qv::template_creation
