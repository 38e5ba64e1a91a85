/*
 * Finds the change meant for a slide index and builds the changed slide as a fresh row, leaving
 * the slide it was given untouched.
 */
#include "generation/records_api/slide_content_edits.hpp"

#include <nlohmann/json.hpp>

#include "core/json_paths/json_tree.hpp"
#include "slides/template_content_fill.hpp"

namespace qv::generation {

// The result points into `updates`, so it is valid only while that vector lives unchanged.
const SlideContentUpdate* first_update_for(const std::vector<SlideContentUpdate>& updates, long long index) {
  for (const auto& update : updates)
    if (update.index == index) return &update;
  return nullptr;
}

core::db::SlideModel slide_with_new_content(const core::db::SlideModel& slide, const std::string& presentation_id,
                                            const Json& content_update, const Json& layout_payload) {
  // Stored content that is not an object starts as {}, which gives the merge an object to write
  // into.
  Json content = slide.content.is_object() ? slide.content : Json::object();
  core::deep_update(content, content_update.is_object() ? content_update : Json::object());
  core::db::SlideModel copy = slide.get_new_slide(presentation_id);
  copy.content = std::move(content);
  slides::hydrate_template_slide_ui(copy, layout_payload);
  return copy;
}

}  // namespace qv::generation
