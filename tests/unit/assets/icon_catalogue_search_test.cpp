// Icon search by the icon list's names and tags, what serves when no sentence encoder can be
// had: the words of decks must find icons that show them, over the icon list that ships.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "assets/icons/icon_catalogue_search.hpp"
#include "core/app_data/installation_paths.hpp"
#include "json/parse.hpp"

namespace qv::assets {
namespace {

const IconCatalogueSearch& shipped() {
  static const IconCatalogueSearch search = [] {
    std::ifstream in(core::installation_assets_root() / "icons.json", std::ios::binary);
    return IconCatalogueSearch(qv::json::parse(in));
  }();
  return search;
}

std::string name_of(const std::string& document) { return document.substr(0, document.find("||")); }

TEST(IconCatalogueSearch, EverydayWordsOfDecksFindIconsThatShowThem) {
  struct Case {
    const char* query;
    std::vector<std::string> first_is_one_of;
  };
  const Case cases[] = {
      // No bee in the list: the closest it has are its insects.
      {"bee", {"bug-bold", "bug-beetle-bold", "butterfly-bold"}},
      {"train", {"train-bold", "train-simple-bold", "train-regional-bold"}},
      {"money", {"money-bold", "money-wavy-bold"}},
      // The group of people, not a company's logo whose name holds "teams".
      {"team", {"users-bold", "users-three-bold", "users-four-bold"}},
      {"growth", {"trend-up-bold", "chart-line-up-bold"}},
      {"Revenue growth", {"trend-up-bold", "chart-line-up-bold", "money-bold"}},
      {"our teams", {"users-bold", "users-three-bold", "users-four-bold"}},
      {"Trains", {"train-bold", "train-simple-bold", "train-regional-bold"}},
      {"airplane", {"airplane-bold"}},
      {"security", {"shield-bold", "lock-bold", "shield-check-bold", "security-camera-bold"}},
  };
  for (const auto& c : cases) {
    const auto found = shipped().search(c.query, 5);
    ASSERT_FALSE(found.empty()) << c.query;
    const std::string first = name_of(found.front());
    EXPECT_NE(std::find(c.first_is_one_of.begin(), c.first_is_one_of.end(), first), c.first_is_one_of.end())
        << c.query << " -> " << first;
    // Each answer is an index document, as the semantic search answers them.
    for (const auto& document : found) EXPECT_NE(document.find("-bold||"), std::string::npos) << document;
  }
}

TEST(IconCatalogueSearch, AnswersAtMostKAndNothingForWordsNoIconHas) {
  EXPECT_EQ(shipped().search("money", 3).size(), 3u);
  EXPECT_TRUE(shipped().search("money", 0).empty());
  EXPECT_TRUE(shipped().search("money", -1).empty());
  EXPECT_TRUE(shipped().search("", 5).empty());
  EXPECT_TRUE(shipped().search("the and of", 5).empty());
  EXPECT_TRUE(shipped().search("zzxqv", 5).empty());
  // The same query answers the same order.
  EXPECT_EQ(shipped().search("growth", 8), shipped().search("growth", 8));
}

TEST(IconCatalogueSearch, EverydayWordsPointOnlyAtWordsTheListHas) {
  // A list that holds no insect: "bee" finds nothing rather than anything.
  const Json list = Json::parse(R"({"icons": [{"name": "acorn-bold", "tags": "nut,food"},
      {"name": "bug-fill", "tags": "insect"}, {"name": "users-bold", "tags": "team,people"}]})");
  const IconCatalogueSearch small(list);
  EXPECT_EQ(small.size(), 2u);
  EXPECT_TRUE(small.search("bee", 3).empty());
  EXPECT_EQ(small.search("staff", 3), (std::vector<std::string>{"users-bold||team,people"}));
  EXPECT_EQ(small.search("nuts", 3), (std::vector<std::string>{"acorn-bold||nut,food"}));
}

TEST(IconWordStem, TakesCommonEndingsOff) {
  const std::pair<const char*, const char*> cases[] = {
      {"bees", "bee"},     {"teams", "team"},       {"growth", "grow"},   {"growing", "grow"},
      {"running", "run"},  {"companies", "company"}, {"boxes", "box"},     {"glasses", "glass"},
      {"bus", "bus"},      {"analysis", "analysis"}, {"Money", "money"},   {"ai", "ai"},
      {"launched", "launch"}, {"falling", "fall"},
  };
  for (const auto& [word, stem] : cases) EXPECT_EQ(icon_word_stem(word), stem) << word;
}

}  // namespace
}  // namespace qv::assets
