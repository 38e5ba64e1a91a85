// The data files setup makes for the installation: the packaged font catalogue and its files
// (reachable as /vendor/fonts/... paths), and the icon list with one file per icon and weight.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <map>
#include <set>

#include "assets/fonts/static_font_catalog.hpp"
#include "core/app_data/asset_urls.hpp"
#include "core/app_data/installation_paths.hpp"

namespace qv::assets {
namespace {

namespace fs = std::filesystem;

// An empty or missing file makes parse throw, so a test that reads it fails instead of passing on
// no data.
Json read_json(const fs::path& p) {
  std::ifstream in(p);
  return Json::parse(in);
}

TEST(InstallationData, TheFontCatalogueOffersFamiliesOfEveryKindWithServedFiles) {
  const StaticFontCatalog catalog = load_static_font_catalog(STATIC_FONT_CATALOG_PATH());
  EXPECT_GE(catalog.size(), 40u);
  const Json raw = read_json(STATIC_FONT_CATALOG_PATH());
  std::set<std::string> kinds;
  for (const auto& entry : raw) {
    kinds.insert(entry["category"].get<std::string>());
    for (const auto& variant : entry["variants"]) {
      const std::string url = variant["url"];
      EXPECT_TRUE(core::resolve_app_path_to_filesystem(url).has_value()) << url;
    }
    EXPECT_TRUE(core::resolve_app_path_to_filesystem(entry["font_url"].get<std::string>()).has_value());
  }
  // Set equality works both ways: a kind that no family has fails, and so does a category outside
  // these five.
  EXPECT_EQ(kinds, (std::set<std::string>{"sans-serif", "serif", "display", "handwriting", "monospace"}));
  // Bold and italic files where the family has them.
  const auto inter = std::find_if(raw.begin(), raw.end(), [](const Json& e) { return e["font_name"] == "Inter"; });
  // Stops the test here when the family is missing, because the lines below dereference the
  // iterator.
  ASSERT_NE(inter, raw.end());
  std::set<std::pair<int, std::string>> variants;
  for (const auto& v : (*inter)["variants"]) variants.insert({v["weight"].get<int>(), v["style"].get<std::string>()});
  EXPECT_TRUE(variants.count({700, "normal"}) && variants.count({400, "italic"}));
  // The query is lower case and carries a weight word, yet the answer must be the family's own
  // font_url.
  EXPECT_EQ(get_static_font_url("inter bold"), (*inter)["font_url"].get<std::string>());
}

TEST(InstallationData, EveryListedIconHasItsFileInItsWeight) {
  const fs::path icons = core::installation_static_root() / "icons";
  const Json list = read_json(core::installation_assets_root() / "icons.json");
  std::map<std::string, size_t> per_weight;
  for (const auto& icon : list["icons"]) {
    const std::string name = icon["name"];
    ASSERT_TRUE(icon["tags"].is_string()) << name;
    // The weight is what follows the last hyphen, so hyphens inside the name survive:
    // "arrow-left-bold" gives bold/arrow-left-bold.svg, while "arrow-left-regular" gives
    // regular/arrow-left.svg without a suffix.
    const std::string weight = name.substr(name.rfind('-') + 1);
    const std::string base = name.substr(0, name.rfind('-'));
    const std::string file = weight == "regular" ? base + ".svg" : base + "-" + weight + ".svg";
    EXPECT_TRUE(fs::is_regular_file(icons / weight / file)) << name;
    ++per_weight[weight];
  }
  // A name without a hyphen would count as a weight of its own and break this total.
  ASSERT_EQ(per_weight.size(), 6u);
  // Equal counts mean no weight lacks icons that another has. If "bold" were absent, operator[]
  // would add it with 0 and the comparison would fail; inserting into a map leaves the loop's
  // iterators valid.
  for (const auto& [weight, count] : per_weight) EXPECT_EQ(count, per_weight["bold"]) << weight;
  EXPECT_GT(per_weight["bold"], 1000u);
  EXPECT_TRUE(fs::is_regular_file(icons / "placeholder.svg"));
  EXPECT_TRUE(fs::is_regular_file(core::installation_static_root() / "images" / "placeholder.jpg"));
}

}  // namespace
}  // namespace qv::assets
