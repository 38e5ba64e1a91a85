/*
 * Turns the model's raw answer into an outline record and derives the deck title from it. Text is
 * read leniently into an object, which is normalised, parsed and then held to the requested count.
 * Unusable answers become HTTP 400 errors with a message for the user.
 */
#include "generation/outline/outline_text.hpp"

#include "generation/outline/deck_title.hpp"

#include <nlohmann/json.hpp>

#include "json/lenient_reader.hpp"
#include "records/errors.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

size_t count_outline_words(std::string_view text) {
  size_t words = 0;
  bool in_word = false;
  // The loop has no increment because decode moves `i` past the character it reads. A word is
  // counted where it starts, so "a  b" gives 2 despite the double space.
  for (size_t i = 0; i < text.size();) {
    const bool space = util::utf8::is_space(util::utf8::decode(text, i));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

core::PresentationOutlineModel read_generated_outline(std::string_view text, std::optional<int> count) {
  const auto value = json::read_lenient_json(text);
  if (!value || !value->is_object()) throw web::HttpError(400, std::string(OUTLINE_UNREADABLE_ERROR));
  return outline_from_generated_object(*value, count);
}

core::PresentationOutlineModel outline_from_generated_object(const Json& object, std::optional<int> count) {
  // Normalising comes before parsing, so the count below is checked against the items that remain
  // after it.
  const Json normalized = core::normalize_outline_payload(object, core::MAX_NUMBER_OF_SLIDES);
  // An object without a usable `slides` list cannot become an outline: the same failure as
  // text that holds no object, so the caller sees why the step failed.
  core::PresentationOutlineModel outline;
  try {
    outline = records::parse<core::PresentationOutlineModel>(normalized);
  } catch (const records::ValidationError&) {
    throw web::HttpError(400, std::string(OUTLINE_UNREADABLE_ERROR));
  }
  if (count) {
    // This check must come before the resize, which would otherwise fill a short outline with
    // empty slides. For a count of 8, ten items are cut to the first 8 and seven are refused.
    if (outline.slides.size() < static_cast<size_t>(*count)) throw web::HttpError(400, std::string(OUTLINE_TOO_SHORT_ERROR));
    outline.slides.resize(static_cast<size_t>(*count));
  }
  return outline;
}

std::string presentation_title_from_outline(const core::PresentationOutlineModel& outline) {
  if (outline.slides.empty()) return std::string(UNTITLED_PRESENTATION);
  return deck_title_from_outline_item(outline.slides.front().content);
}

}  // namespace qv::generation
