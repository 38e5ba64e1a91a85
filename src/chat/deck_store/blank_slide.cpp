/*
 * Builds the element tree of an empty slide and a slide row around it. Each call returns new
 * objects, so a caller may change them freely, and the row is filled in memory without being
 * written to the database.
 */
#include "chat/deck_store/blank_slide.hpp"

#include <nlohmann/json.hpp>

#include "chat/deck_store/layout_group.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

Json blank_slide_ui() {
  // Four corners of the 1280 x 720 stage, in order around its edge.
  Json background_vector = {
      {"type", "vector"},
      {"shape", "polygon"},
      {"points", Json::array({Json{{"x", 0}, {"y", 0}}, Json{{"x", 1280}, {"y", 0}}, Json{{"x", 1280}, {"y", 720}},
                              Json{{"x", 0}, {"y", 720}}})},
      {"closed", true},
      {"fill", Json{{"color", "#FFFFFF"}}},
  };
  return Json{{"id", std::string(BLANK_SLIDE_LAYOUT_ID)},
              {"description", "Empty slide."},
              {"background", "#FFFFFF"},
              {"components", Json::array()},
              {"elements", Json::array({std::move(background_vector)})}};
}

core::db::SlideModel create_blank_slide_from_reference(const std::string& presentation_id,
                                                       const core::db::PresentationModel* presentation,
                                                       const core::db::SlideModel* source_slide, long long index) {
  // Each later source is tried only while the group is still empty, so a source slide whose group
  // is just blanks counts as having none. Both pointers may be null.
  std::string group = source_slide ? util::utf8::strip(source_slide->layout_group) : std::string();
  if (group.empty() && presentation) group = resolve_layout_group(presentation->layout);
  if (group.empty()) group = std::string(DEFAULT_LAYOUT_GROUP);

  core::db::SlideModel slide;
  slide.presentation = presentation_id;
  slide.layout_group = std::move(group);
  slide.layout = std::string(BLANK_SLIDE_LAYOUT_ID);
  slide.index = index;
  slide.content = Json::object();
  slide.speaker_note = std::string();
  slide.ui = blank_slide_ui();
  return slide;
}

}  // namespace qv::chat
