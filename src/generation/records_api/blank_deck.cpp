/*
 * Makes the rows and drawing tree of an empty deck in memory; storing them is left to the caller.
 * The deck row comes first, because its slide needs the deck's id.
 */
#include "generation/records_api/blank_deck.hpp"

#include <nlohmann/json.hpp>

namespace qv::generation {

namespace {
constexpr const char* BLANK_SLIDE_ID = "__blank_slide__";
}

Json blank_slide_tree() {
  Json points = Json::array();
  // The corners run from the top left through (1280, 0) and (1280, 720) to (0, 720); "closed"
  // joins the last to the first.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{1280, 0}, std::pair{1280, 720}, std::pair{0, 720}})
    points.push_back(Json{{"x", x}, {"y", y}});
  Json background{{"type", "vector"},   {"shape", "polygon"},         {"points", std::move(points)},
                  {"closed", true},     {"fill", {{"color", "#FFFFFF"}}}, {"decorative", true}};
  return Json{{"id", BLANK_SLIDE_ID},
              {"description", "Empty slide."},
              {"background", "#FFFFFF"},
              {"components", Json::array()},
              {"elements", Json::array({std::move(background)})}};
}

core::db::PresentationModel blank_presentation() {
  core::db::PresentationModel deck;
  deck.version = std::string(core::db::PRESENTATION_VERSION_V2);
  deck.content = "";
  // Has to match the single slide that blank_deck_slide makes.
  deck.n_slides = 1;
  deck.language = "English";
  deck.title = "Untitled Presentation";
  deck.include_title_slide = false;
  return deck;
}

core::db::SlideModel blank_deck_slide(const std::string& presentation_id) {
  core::db::SlideModel slide;
  slide.presentation = presentation_id;
  slide.layout_group = "blank";
  // The same constant is the id of the tree, so layout and tree name one slide.
  slide.layout = BLANK_SLIDE_ID;
  slide.index = 0;
  slide.content = Json::object();
  slide.speaker_note = std::string();
  slide.ui = blank_slide_tree();
  return slide;
}

}  // namespace qv::generation
