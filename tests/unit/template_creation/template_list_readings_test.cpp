// The template list reads the layout count and the thumbnail from the stored text (through the
// memo of readings); they must be what the columns read whole give, for every text a row can
// hold, the first time a text is met and every later time.
#include "template_creation/library/template_list_readings.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "core/db/table.hpp"
#include "json/writers.hpp"
#include "template_creation/library/template_assets.hpp"

namespace qv::template_creation {
namespace {

Json read_whole(const std::optional<std::string>& text) {
  Json value;
  core::db::detail::from_cell(value, text, core::db::ColumnType::json);
  return value;
}

std::vector<std::optional<std::string>> layouts_texts() {
  Json layouts = Json::array();
  for (int i = 0; i < 40; ++i) layouts.push_back({{"id", "layout-" + std::to_string(i)}, {"components", Json::array()}});
  return {std::nullopt,
          json::dumps_spaced(layouts),                                  // the older form: a bare list
          json::dumps_spaced(Json{{"name", "deck"}, {"layouts", layouts}}),  // the layout file's form
          json::dumps_compact(Json{{"layouts", {1, 2, 3}}}),            // another tool's spacing
          json::dumps_spaced(Json{{"layouts", Json::object()}}),        // no list: none
          "[]", "{}", "null", "[1, 2", std::string(300, '[')};          // damaged: none
}

std::vector<std::optional<std::string>> assets_texts() {
  const std::string padding(400, 'p');  // long enough for the memo
  return {std::nullopt,
          json::dumps_spaced(Json{{"thumbnail", "  /thumbs/a.png "}, {"padding", padding}}),
          json::dumps_spaced(Json{{"thumbnail", "   "}, {"slide_image_urls", {"", " ", "/s/1.png", "/s/2.png"}},
                                  {"padding", padding}}),
          json::dumps_spaced(Json{{"thumbnail", nullptr}, {"slide_image_urls", "not a list"}}),
          json::dumps_spaced(Json{{"slide_image_urls", {" /é/ü.png"}}}),
          json::dumps_spaced(Json{{"thumbnail", 7}}),
          "[]", "{}", "\"thumbnail\"", "{\"thumbnail\": \"cut"};
}

TEST(TemplateListReadings, AreWhatTheColumnsReadWholeGive) {
  for (int round = 0; round < 2; ++round) {
    for (const auto& text : layouts_texts()) {
      const core::db::CellView stored = text ? core::db::CellView(*text) : std::nullopt;
      EXPECT_EQ(stored_layout_count(stored), _count_layouts(read_whole(text))) << text.value_or("NULL").substr(0, 40);
    }
    for (const auto& text : assets_texts()) {
      const core::db::CellView stored = text ? core::db::CellView(*text) : std::nullopt;
      EXPECT_EQ(stored_thumbnail(stored), _get_template_thumbnail_from_assets(read_whole(text)))
          << text.value_or("NULL").substr(0, 40);
    }
  }
  // The same text read as layouts and as assets: each reading gives its own answer.
  const std::string both = json::dumps_spaced(Json{{"layouts", {1, 2}}, {"thumbnail", "/t.png"}, {"pad", std::string(300, 'x')}});
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(stored_layout_count(core::db::CellView(both)), 2);
    EXPECT_EQ(stored_thumbnail(core::db::CellView(both)), std::optional<std::string>("/t.png"));
  }
}

}  // namespace
}  // namespace qv::template_creation
