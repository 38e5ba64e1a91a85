// Icon search over the shipped icon list with a tiny sentence encoder (random weights) whose
// vocabulary holds the list's words. Such a model knows no meaning, so the queries are the
// indexed texts themselves: each must come back first, in the weight asked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "assets/icons/fastembed_models.hpp"
#include "assets/icons/icon_finder_service.hpp"
#include "assets/icons/icon_vectorstore.hpp"
#include "core/app_data/installation_paths.hpp"
#include "core/settings/settings.hpp"
#include "tiny_encoder.hpp"

namespace qv::assets {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed by the time the function returns
// and can be read at once.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// The tree holds one regular and one fill file and no bold folder. The bold URL is thus expected
// even where its file does not exist: it is the last resort and is not looked up. The process id
// in the folder name keeps parallel runs apart.
TEST(IconUrl, PicksTheWeightsFileOrFallsBackToBold) {
  const fs::path icons = fs::temp_directory_path() / ("qv-icon-files-" + std::to_string(::getpid()));
  write_file(icons / "regular" / "arrow-right.svg", "<svg/>");
  write_file(icons / "fill" / "arrow-right-fill.svg", "<svg/>");
  struct Case {
    const char* document;
    const char* weight;
    const char* url;
  };
  const Case cases[] = {
      {"arrow-right-bold||arrow,direction", "regular", "/static/icons/regular/arrow-right.svg"},
      {"arrow-right-bold||arrow,direction", "fill", "/static/icons/fill/arrow-right-fill.svg"},
      {"arrow-right-bold||arrow,direction", "thin", "/static/icons/bold/arrow-right-bold.svg"},
      {"arrow-right-bold||arrow,direction", "bold", "/static/icons/bold/arrow-right-bold.svg"},
      // Only the first weight suffix is taken off; a name without one is used as it is.
      {"arrow-right-fill-bold||x", "bold", "/static/icons/bold/arrow-right-fill-bold.svg"},
      {"arrow-right||x", "regular", "/static/icons/regular/arrow-right.svg"},
  };
  for (const auto& c : cases) EXPECT_EQ(icon_url_for_weight(c.document, c.weight, icons), c.url) << c.document;
  // The same request gave the regular file a moment ago, so this checks that a file's existence is
  // looked up at the call and not remembered.
  fs::remove(icons / "regular" / "arrow-right.svg");
  EXPECT_EQ(icon_url_for_weight("arrow-right-bold||arrow", "regular", icons), "/static/icons/bold/arrow-right-bold.svg");
  fs::remove_all(icons);
}

TEST(IconDocuments, TakeOnlyBoldEntriesWithTheirTagsAsText) {
  // The list covers the edges of the filter: a name that is just "bold" counts, while "x-bolder"
  // does not, since the word must end there. Tags given as an array are joined with commas, and
  // null or absent tags leave nothing after the bars. The nameless entry and the bare 7 are passed
  // over without an error.
  const Json list = Json::parse(R"({"icons": [
      {"name": "acorn-bold", "tags": "nut,food"}, {"name": "acorn-fill", "tags": "nut,food"},
      {"name": "bell-bold", "tags": ["alarm", "ring"]}, {"name": "bold"}, {"name": "x-bolder", "tags": "a"},
      {"name": "cube-bold", "tags": null}, {"tags": "nameless"}, 7]})");
  EXPECT_EQ(icon_documents(list),
            (std::vector<std::string>{"acorn-bold||nut,food", "bell-bold||alarm,ring", "bold||", "cube-bold||"}));
  // An "icons" value that is not an array gives an empty list instead of an exception.
  EXPECT_TRUE(icon_documents(Json::parse(R"({"icons": "none"})")).empty());
}

TEST(FastembedModels, ResolveByLookupKeyOrNameEveryModelTheRuntimeHas) {
  EXPECT_EQ(resolve_fastembed_model(FastembedEmbeddingModel::AllMiniLML6V2).name, "sentence-transformers/all-MiniLM-L6-v2");
  EXPECT_EQ(resolve_fastembed_model(FastembedEmbeddingModel::BGESmallENV15).name, "BAAI/bge-small-en-v1.5");
  try {
    resolve_fastembed_model(FastembedEmbeddingModel::ClipVitB32);
    FAIL() << "expected an unsupported model";
  } catch (const std::invalid_argument& e) {
    const std::string text = e.what();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The message names the model by its lookup key but lists the supported ones by their full
    // names.
    EXPECT_EQ(text.rfind("Unsupported model: ClipVitB32. Supported models: BAAI/bge-base-en-v1.5, ", 0), 0u) << text;
    EXPECT_NE(text.find(", sentence-transformers/paraphrase-multilingual-MiniLM-L12-v2"), std::string::npos);
  }
}

// Builds the tiny encoder once for the whole suite, as every test here can share it, and gives
// each test its own index folders under the common root. The two paths are static because the
// suite's set-up is static and each test gets a new fixture object.
class IconSearchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("qv-icon-search-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    cache_ = root_ / "cache";
    qv::test::TinyEncoderOptions options;
    options.words_from = core::installation_assets_root() / "icons.json";
    options.layer_std = 0.02;
    options.vocab_size = 2000;
    qv::test::build_tiny_encoder(root_ / "tiny", options);
    // The tiny model is put where the cache keeps the real all-MiniLM-L6-v2, so the code under
    // test loads it by the usual lookup and needs no download.
    qv::test::place_in_model_cache(root_ / "tiny", cache_, "Qdrant", "all-MiniLM-L6-v2-onnx");
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  // Names the places for one test without creating them, so a test starts with no index unless it
  // writes one. The name must differ between tests, or one would find another's saved index. The
  // icon list and the icon files are the installed ones and must not be written to.
  IconFinderPaths paths(const std::string& name) const {
    IconFinderPaths p;
    p.packaged_index = root_ / name / "install" / "icons-vectorstore.json";
    p.writable_index = root_ / name / "data" / "assets" / "icons-vectorstore.json";
    p.icon_list = core::installation_assets_root() / "icons.json";
    p.icons_root = core::installation_static_root() / "icons";
    return p;
  }

  static fs::path root_;
  static fs::path cache_;
};

fs::path IconSearchTest::root_;
fs::path IconSearchTest::cache_;

TEST_F(IconSearchTest, BuildsSavesAndReloadsTheIndexAndRanksTheNamedIconFirst) {
  const auto p = paths("build");
  testing::internal::CaptureStdout();
  VizuRudivaService first(cache_, p);
  // Upper case on purpose: the weight is expected to be read without regard to case.
  const Json fill = "FILL";
  // The two literals join into one string, which must equal the indexed document character for
  // character for the first place to be certain.
  const std::string airplane =
      "airplane-tilt-bold||vehicles,airports,flights,flying,planes,transit,transportation,traveling,departure,"
      "maps & travel,objects";
  const auto urls = first.search_icons(airplane, 5, &fill);
  const std::string printed = testing::internal::GetCapturedStdout();
  // Stops the test here if the count is wrong, since the next check reads the first element.
  ASSERT_EQ(urls.size(), 5u) << printed;
  EXPECT_EQ(urls[0], "/static/icons/fill/airplane-tilt-fill.svg");
  // 1512 is the number of documents the shipped list yields, and the saved index below must have
  // the same size. Both numbers change with the icon list.
  EXPECT_NE(printed.find("[VizuRudiva] Embedding 1512 icons..."), std::string::npos) << printed;
  EXPECT_NE(printed.find("[VizuRudiva] Icons collection initialized successfully."), std::string::npos);

  // The index file: one object of document -> vector, indented by 2.
  std::ifstream in(p.writable_index);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.rfind("{\n  \"acorn-bold||savings,nut,vegetable,veggies,food,groceries,market,finances,nature\": [\n    ", 0), 0u);
  const Json index = Json::parse(text);
  EXPECT_EQ(index.size(), 1512u);
  for (const auto& [document, vector] : index.items()) {
    // The tiny encoder gives vectors of 32 numbers, not the 384 of the real model, so this also
    // shows which of the two was loaded.
    ASSERT_EQ(vector.size(), 32u) << document;
  }

  // A new process finds the saved index and does not embed the list again.
  testing::internal::CaptureStdout();
  VizuRudivaService second(cache_, p);
  const auto again = second.search_icons(airplane, 5, &fill);
  const std::string printed_again = testing::internal::GetCapturedStdout();
  EXPECT_EQ(again, urls);
  EXPECT_EQ(printed_again.find("Embedding"), std::string::npos) << printed_again;

  // Every weight's URL names a file that exists; a weight outside the six reads as bold.
  for (const char* weight : {"bold", "duotone", "fill", "light", "regular", "thin", "dual_tone"}) {
    const Json w = weight;
    const auto found = second.search_icons(airplane, 1, &w);
    ASSERT_EQ(found.size(), 1u);
    const std::string expected_weight = std::string(weight) == "dual_tone" ? "bold" : weight;
    EXPECT_EQ(found[0].rfind("/static/icons/" + expected_weight + "/", 0), 0u) << found[0];
    // The URL is absolute, and joining an absolute path would discard the root. Taking "/static"
    // off first turns "/static/icons/fill/a.svg" into "icons/fill/a.svg", which then lands under
    // the static folder.
    EXPECT_TRUE(fs::exists(core::installation_static_root() / fs::path(found[0]).lexically_relative("/static")))
        << found[0];
  }
  // The index is loaded by now, so an empty answer comes from the count and not from a failed
  // start.
  EXPECT_TRUE(second.search_icons("airplane", 0).empty());
  EXPECT_TRUE(second.search_icons("airplane", -3).empty());
}

TEST_F(IconSearchTest, APackagedIndexWinsOverAWritableOne) {
  const auto p = paths("packaged");
  // Both stores share one embedder, so the model is loaded once and their vectors are comparable.
  auto embedder = std::make_shared<embeddings::TextEmbedder>(
      resolve_fastembed_model(FastembedEmbeddingModel::AllMiniLML6V2), cache_);
  FastembedVectorstore packaged(embedder), writable(embedder);
  packaged.embed_documents({"airplane-tilt-bold||travel", "acorn-bold||nut"});
  writable.embed_documents({"bell-bold||alarm"});
  packaged.save(p.packaged_index);
  writable.save(p.writable_index);

  testing::internal::CaptureStdout();
  VizuRudivaService both(cache_, p);
  // The query suits the writable index, yet two answers can only come from the packaged one: it
  // holds two documents and the writable one a single document.
  EXPECT_EQ(both.search_icons("bell alarm", 5).size(), 2u);
  testing::internal::GetCapturedStdout();

  // A new service on the same paths must now turn to the writable index. Its one document answers
  // whatever is asked, so "airplane" gives the bell, and with no weight passed the URL is bold.
  fs::remove(p.packaged_index);
  testing::internal::CaptureStdout();
  VizuRudivaService only_writable(cache_, p);
  EXPECT_EQ(only_writable.search_icons("airplane", 5), (std::vector<std::string>{"/static/icons/bold/bell-bold.svg"}));
  testing::internal::GetCapturedStdout();
}

TEST_F(IconSearchTest, WithoutAModelTheCatalogueAnswersWithoutAListNothingAndNeitherIsRetried) {
  struct Case {
    const char* name;
    bool with_model;
    bool with_list;
    const char* printed;
    std::vector<std::string> airplane;  // the first answers for "airplane"
  };
  const Case cases[] = {
      {"no-model", false, true, "Semantic search will be disabled; icons are matched by their names and tags.",
       {"/static/icons/bold/airplane-bold.svg"}},
      {"no-list", true, false, "[VizuRudiva] ERROR: Icons assets not found at ", {}},
  };
  // An offline installation: a missing model is not fetched.
  core::settings::set("QUORVALEN_MODEL_DOWNLOADS", "off");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = paths(c.name);
    if (!c.with_list) p.icon_list = root_ / c.name / "missing-icons.json";
    testing::internal::CaptureStdout();
    // The folder "empty-cache" is not created here, so the service finds no model in it.
    VizuRudivaService service(c.with_model ? cache_ : root_ / c.name / "empty-cache", p);
    auto found = service.search_icons("airplane", 1);
    EXPECT_EQ(found, c.airplane);
    // This stays false even when the catalogue has just answered: it reports on the semantic
    // search, not on whether icons can be found.
    EXPECT_FALSE(service.ensure_initialized());
    // A second search on the same service, which would print the paths again if it tried to start
    // once more. It finds something exactly when the list exists.
    EXPECT_EQ(service.search_icons("acorn", 3).empty(), !c.with_list);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    // Tried once: the paths are printed a single time.
    EXPECT_EQ(printed.find("[VizuRudiva] Icons list:"), printed.rfind("[VizuRudiva] Icons list:")) << printed;
    // A failed start must leave no index behind, or a later run would load it in place of building
    // a proper one.
    EXPECT_FALSE(fs::exists(p.writable_index));
  }
  // The loop uses checks that do not end the test, so a failed one still reaches this line and the
  // setting does not leak into later tests.
  core::settings::unset("QUORVALEN_MODEL_DOWNLOADS");
}

TEST_F(IconSearchTest, ACorruptIndexTurnsToTheCatalogueAndIsLeftAlone) {
  const auto p = paths("corrupt");
  // The closing brace is left out, so the text does not parse as JSON.
  write_file(p.writable_index, "{\"acorn-bold||nut\": [0.1, 0.2]");
  testing::internal::CaptureStdout();
  VizuRudivaService service(cache_, p);
  EXPECT_EQ(service.search_icons("acorn", 1), (std::vector<std::string>{"/static/icons/bold/acorn-bold.svg"}));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Warning: Could not initialize icon finder service: "), std::string::npos) << printed;
  // Read back to show that the file was neither repaired, replaced nor deleted.
  std::ifstream in(p.writable_index);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "{\"acorn-bold||nut\": [0.1, 0.2]");
}

TEST(IconVectorstore, LoadingAMissingFileSaysSo) {
  try {
    FastembedVectorstore::load(FastembedEmbeddingModel::AllMiniLML6V2, "/nonexistent/icons-vectorstore.json", false,
                               std::nullopt);
    FAIL() << "expected a missing file";
  } catch (const FileNotFoundError& e) {
    EXPECT_STREQ(e.what(), "File doesn't exist");
  }
}

TEST(IconModelCache, TheSettingWinsElseTheDataFolderHoldsIt) {
  // The blanks around both values must be trimmed. This setting names the cache folder itself,
  // while the data directory below gets "fastembed_cache" appended; with both unset, the current
  // directory takes its place.
  core::settings::set("QUORVALEN_FASTEMBED_ICON_CACHE_DIR", "  /tmp/qv-icons-cache  ");
  EXPECT_EQ(icon_model_cache_directory(), fs::path("/tmp/qv-icons-cache"));
  core::settings::unset("QUORVALEN_FASTEMBED_ICON_CACHE_DIR");
  core::settings::set("APP_DATA_DIRECTORY", " /tmp/qv-data ");
  EXPECT_EQ(icon_model_cache_directory(), fs::path("/tmp/qv-data/fastembed_cache"));
  core::settings::unset("APP_DATA_DIRECTORY");
  EXPECT_EQ(icon_model_cache_directory(), fs::current_path() / "fastembed_cache");
}

}  // namespace
}  // namespace qv::assets
