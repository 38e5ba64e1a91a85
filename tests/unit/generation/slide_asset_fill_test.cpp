// The asset fill-in against stand-ins for the image service and the icon search.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "generation/assets/slide_asset_fill.hpp"
#include "web/http_error.hpp"

namespace qv::generation {
namespace {

struct Recorder {
  std::mutex mutex;
  std::vector<std::string> prompts, queries, weights;
  SlideAssetServices services() {
    SlideAssetServices s;
    s.generate_image = [this](const std::string& prompt) -> ImageOutcome {
      {
        // The lock ends with this block, before the outcome is chosen, so a prompt is recorded
        // even when the call then throws.
        std::lock_guard lock(mutex);
        prompts.push_back(prompt);
      }
      // The start of the prompt picks the outcome: "fail" throws a 502, "file" returns a stored
      // asset, anything else becomes a URL string.
      if (prompt.starts_with("fail")) throw web::HttpError(502, "Image provider said no");
      if (prompt.starts_with("file")) {
        core::db::ImageAsset asset;
        asset.path = "/not/under/app/data/" + prompt + ".png";
        return asset;
      }
      return "https://img.example/" + prompt + ".jpg";
    };
    s.search_icons = [this](const std::string& query, int limit, const std::string& weight) {
      std::lock_guard lock(mutex);
      queries.push_back(query);
      weights.push_back(weight);
      EXPECT_EQ(limit, 1);
      // An empty list is how a search without a match looks. The path says bold whatever weight is
      // asked for, so tests on the weight have to read `weights`, not the URL.
      return query == "none" ? std::vector<std::string>{} : std::vector<std::string>{"/static/icons/bold/" + query + ".svg"};
    };
    return s;
  }
};

TEST(AssetObjects, FoundByKeyPriorityThenDocumentOrder) {
  const Json content = Json::parse(R"({
    "a": {"prompt": "third key"},
    "b": [{"image_prompt": "second key"}, {"__image_prompt__": "  ", "image_prompt": "blank first key falls through"}],
    "c": {"__image_prompt__": "first key", "image_prompt": "ignored"},
    "d": {"image_prompt": "   "}
  })");
  // Objects are grouped by the strongest key present, then by place in the document. `b[1]` and
  // `c` carry the first key, `b[0]` the second, `a` the third. A blank value still fixes the group
  // but the text comes from the next key, `c` is listed once despite two keys, and `d` has no
  // usable text and drops out.
  const auto found = find_asset_objects(content, IMAGE_PROMPT_KEYS);
  std::vector<std::string> prompts;
  for (const auto& f : found) prompts.push_back(f.prompt);
  EXPECT_EQ(prompts, (std::vector<std::string>{"blank first key falls through", "first key", "second key", "third key"}));
}

TEST(AssetFill, WritesUrlsInTheSlidesMode) {
  Recorder recorder;
  const auto services = recorder.services();
  Json content = Json::parse(R"({
    "hero": {"image_prompt": "p1", "__image_url__": "old"},
    "cards": [{"icon": {"icon_query": "rocket"}}, {"icon": {"icon_query": "none"}}],
    "gallery": [{"image_prompt": "p2"}, {"image_prompt": "p3"}, {"image_prompt": "fail here"}, {"image_prompt": "file x"}],
    "blank": {"image_prompt": "  "}
  })");
  ImageWarnings warnings;
  // Entries pair with the images by position: the link goes to `hero`, the empty entry to the
  // first gallery image, and images past the end of the list are generated.
  const std::vector<std::string> outline_urls{"https://user.example/mine.png", ""};
  // The empty object given as UI tree selects template mode. The `true` lets a failed image become
  // a placeholder plus a warning instead of ending the call.
  auto assets = process_slide_and_fetch_assets(services, content, Json::object(), &outline_urls, Json("Light"), true, &warnings);

  EXPECT_EQ(content["hero"]["image_url"], "https://user.example/mine.png");
  // The old URL sat under the legacy key; it must go, or the slide would carry two URLs that
  // disagree.
  EXPECT_FALSE(content["hero"].contains("__image_url__"));
  EXPECT_EQ(content["gallery"][0]["image_url"], "https://img.example/p2.jpg") << "an empty outline URL asks for an image";
  EXPECT_EQ(content["gallery"][2]["image_url"], "/static/images/placeholder.jpg");
  EXPECT_EQ(content["gallery"][3]["image_url"], "/not/under/app/data/file x.png");
  // Whitespace is no prompt, so nothing is requested and no URL key is added.
  EXPECT_FALSE(content["blank"].contains("image_url"));
  EXPECT_EQ(content["cards"][0]["icon"]["icon_url"], "/static/icons/bold/rocket.svg");
  EXPECT_EQ(content["cards"][1]["icon"]["icon_url"], "/static/icons/placeholder.svg");
  // Only the outcome that carried an ImageAsset comes back to the caller; URL strings, the
  // placeholder and the user's link add nothing here.
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(assets[0].path, "/not/under/app/data/file x.png");
  ASSERT_EQ(warnings.items().size(), 1u);
  EXPECT_EQ(warnings.items()[0]["status_code"], 502);
  EXPECT_EQ(warnings.items()[0]["detail"], "Image provider said no");
  // One entry per icon search, "rocket" and "none", each with the given "Light" in lower case.
  EXPECT_EQ(recorder.weights, (std::vector<std::string>{"light", "light"}));
  EXPECT_EQ(recorder.prompts.size(), 4u) << "the first image used the user's link";
}

TEST(AssetFill, LegacyContentAndFailures) {
  Recorder recorder;
  const auto services = recorder.services();
  // No UI tree and only legacy keys: legacy URL keys; a root `query` is an icon request.
  Json legacy = Json::parse(R"({"__image_prompt__": "p", "query": "star"})");
  process_slide_and_fetch_assets(services, legacy, nullptr, nullptr, Json("nonsense"), true, nullptr);
  EXPECT_EQ(legacy["__image_url__"], "https://img.example/p.jpg");
  EXPECT_EQ(legacy["__icon_url__"], "/static/icons/bold/star.svg");
  // An unknown weight falls back to bold.
  EXPECT_EQ(recorder.weights.back(), "bold");

  // A UI tree switches template mode on even for legacy keys.
  Json with_ui = Json::parse(R"({"__icon_query__": "star"})");
  process_slide_and_fetch_assets(services, with_ui, Json::object(), nullptr, Json("bold"), true, nullptr);
  EXPECT_EQ(with_ui["icon_url"], "/static/icons/bold/star.svg");

  Json failing = Json::parse(R"({"image_prompt": "fail now"})");
  // With the flag off, the provider's error reaches the caller instead of leaving a placeholder.
  EXPECT_THROW(process_slide_and_fetch_assets(services, failing, nullptr, nullptr, Json("bold"), false, nullptr), web::HttpError);

  SlideAssetServices broken_icons = services;
  broken_icons.search_icons = [](const std::string&, int, const std::string&) -> std::vector<std::string> {
    throw std::runtime_error("index gone");
  };
  Json icon = Json::parse(R"({"icon_query": "x"})");
  // The flag is on here, yet the error from the icon search still comes through; a search that
  // breaks is not treated like one that finds nothing.
  EXPECT_THROW(process_slide_and_fetch_assets(broken_icons, icon, nullptr, nullptr, Json("bold"), true, nullptr),
               std::runtime_error);
}

TEST(AssetFill, ReuseAfterAnEditRequestsOnlyChangedPrompts) {
  Recorder recorder;
  const auto services = recorder.services();
  const Json old_content = Json::parse(R"({
    "a": {"image_prompt": "same", "__image_url__": "/app_data/images/kept.png"},
    "b": {"image_prompt": "changed", "image_url": "/app_data/images/old.png"},
    "c": {"icon_query": "star", "icon_url": "/static/icons/bold/old-star.svg"}
  })");
  Json new_content = Json::parse(R"({
    "a": {"image_prompt": "same"},
    "b": {"image_prompt": "different"},
    "c": {"icon_query": "star"}
  })");
  // Old and new objects are matched by prompt text. In template mode a URL under either key name
  // can be reused, which is why `a` keeps the one stored as `__image_url__`.
  process_old_and_new_slides_and_fetch_assets(services, old_content, new_content, Json("bold"), true, true, nullptr);
  EXPECT_EQ(new_content["a"]["image_url"], "/app_data/images/kept.png");
  EXPECT_EQ(new_content["b"]["image_url"], "https://img.example/different.jpg");
  EXPECT_EQ(new_content["c"]["icon_url"], "/static/icons/bold/old-star.svg");
  EXPECT_EQ(recorder.prompts, (std::vector<std::string>{"different"}));
  EXPECT_TRUE(recorder.queries.empty());

  // In legacy mode only the legacy keys give URLs to reuse.
  Json legacy_new = Json::parse(R"({"b": {"image_prompt": "changed"}})");
  process_old_and_new_slides_and_fetch_assets(services, old_content, legacy_new, Json("bold"), false, true, nullptr);
  // The prompt "changed" is in the old slide too, but its URL is stored under `image_url`, which
  // legacy mode does not read, so an image is requested.
  EXPECT_EQ(legacy_new["b"]["__image_url__"], "https://img.example/changed.jpg");
}

TEST(AssetFill, PlaceholdersForEveryPromptKey) {
  // Unlike the fill above, this pass also gives an object with an empty prompt its placeholder.
  Json content = Json::parse(R"({"a": {"image_prompt": ""}, "b": [{"query": "q"}], "c": {"prompt": "x"}})");
  process_slide_add_placeholder_assets(content, nullptr);
  EXPECT_EQ(content["a"]["image_url"], "/static/images/placeholder.jpg");
  EXPECT_EQ(content["c"]["image_url"], "/static/images/placeholder.jpg");
  EXPECT_EQ(content["b"][0]["icon_url"], "/static/icons/placeholder.svg");
}

// Nothing installed is a wiring fault and says so; the placeholders are there only when a
// process installs them on purpose.
TEST(AssetFill, ServicesAreInstalledNeverFallenBackTo) {
  // The factory is shared by the whole process, so the test clears it first and again at the end,
  // leaving nothing installed for tests that run later.
  set_slide_asset_services_factory(nullptr);
  EXPECT_FALSE(slide_asset_services_installed());
  EXPECT_THROW(make_slide_asset_services(), std::logic_error);

  set_slide_asset_services_factory([] { return SlideAssetServices{}; });
  EXPECT_THROW(make_slide_asset_services(), std::logic_error);  // a factory that leaves both out

  set_slide_asset_services_factory(placeholder_slide_asset_services);
  EXPECT_TRUE(slide_asset_services_installed());
  const auto services = make_slide_asset_services();
  // `std::get` throws if the outcome is a stored asset, so this also checks that the placeholder
  // is a plain URL. The empty icon result below is what the fill turns into the icon placeholder.
  EXPECT_EQ(std::get<std::string>(services.generate_image("x")), "/static/images/placeholder.jpg");
  EXPECT_TRUE(services.search_icons("x", 1, "bold").empty());
  set_slide_asset_services_factory(nullptr);
}

}  // namespace
}  // namespace qv::generation
