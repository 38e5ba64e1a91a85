/*
 * Builds the JSON schemas for the two model answers of the outline step from the inside out:
 * content, item, list, then the enclosing object.
 */
#include "generation/outline/outline_schema.hpp"

#include <nlohmann/json.hpp>

#include "core/records/presentation_records.hpp"

namespace qv::generation {

Json outline_response_schema(std::optional<int> n_slides) {
  const std::string words = std::to_string(core::max_outline_content_words());
  // Each level is copied into the next one, so a level must be complete before it is nested; a key
  // added to `content` after `item` is built would not reach the result.
  Json content{{"type", "string"}, {"title", "Content"}};
  if (n_slides) {
    content["description"] = "Audience-facing Markdown content and data for the finished slide. Maximum " + words + " words.";
    content["minLength"] = 100;
    content["maxLength"] = 1200;
  } else {
    content["description"] =
        "Audience-facing Markdown content and data for the finished slide; never slide-creation commands, "
        "visual/layout configuration, styling notes, or model instructions. Maximum " + words + " words.";
  }
  // In these brace lists a list of key and value pairs becomes an object, while {"content"}
  // becomes an array of one string, which is the form `required` needs.
  Json item{{"type", "object"}, {"title", "SlideOutlineModel"}, {"properties", {{"content", content}}}, {"required", {"content"}}};
  Json slides{{"type", "array"}, {"title", "Slides"}, {"description", "List of slide outlines"}, {"items", item}};
  if (n_slides) {
    // Equal bounds demand an exact count: 8 gives a list of at least 8 and at most 8 items.
    slides["minItems"] = *n_slides;
    slides["maxItems"] = *n_slides;
  } else {
    slides["maxItems"] = core::MAX_NUMBER_OF_SLIDES;
  }
  return Json{{"type", "object"}, {"title", "PresentationOutlineModel"}, {"properties", {{"slides", slides}}}, {"required", {"slides"}}};
}

Json web_search_query_schema() {
  return Json{{"type", "object"},
              {"title", "WebSearchQuery"},
              {"properties", {{"query", {{"type", "string"}, {"minLength", 1}, {"maxLength", 200}}}}},
              {"required", {"query"}},
              {"additionalProperties", false}};
}

}  // namespace qv::generation
