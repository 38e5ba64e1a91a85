/*
 * Turns the deck's outline view into a list of titled sections, one for each entry of its slides
 * array. `outline_summary` fetches the view and settles each section's index, and
 * `outline_section_title` picks a title from the text that `outline_section_text` draws out of the
 * entry. A missing or empty outline still carries an empty sections array, so a reader can loop
 * over sections without checking `found` first.
 */
#include "chat/tools/outline_summary.hpp"

#include <sstream>

#include <nlohmann/json.hpp>

#include "chat/deck_store/deck_reads.hpp"
#include "json/writers.hpp"
#include "util/regex.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

// An entry may be plain text or an object with "content". Content that is neither text nor null is
// read as its JSON text, so the title then comes from the start of that JSON.
std::string outline_section_text(const Json& slide) {
  if (slide.is_string()) return slide.get<std::string>();
  if (!slide.is_object()) return "";
  auto content = slide.find("content");
  if (content == slide.end() || content->is_null()) return "";
  if (content->is_string()) return content->get<std::string>();
  return json::dumps_spaced(*content, false);
}

}  // namespace

std::string outline_section_title(const Json& slide, long long slide_number) {
  std::istringstream lines(outline_section_text(slide));
  for (std::string line; std::getline(lines, line);) {
    const std::string trimmed = util::utf8::strip(line);
    if (trimmed.empty()) continue;
    // "## Market size" gives "Market size". "#tag" has no space and "####### x" has seven marks,
    // so both count as plain lines and keep their marks.
    if (auto heading = util::cached_regex(R"(^#{1,6}\s+(.+)$)").search(trimmed); heading && heading->groups[1]) {
      std::string words = util::utf8::strip(*heading->groups[1]);
      if (!words.empty()) return words;
    }
    return util::utf8::prefix(trimmed, OUTLINE_SECTION_TITLE_CHARS);
  }
  return "Slide " + std::to_string(slide_number);
}

Json outline_summary(const PresentationContextStore& store) {
  const Json view = get(store, "presentation_outline");
  if (!view.is_object())
    return Json{{"found", false}, {"message", "Presentation outline is not available in memory yet."}, {"sections", Json::array()}};
  auto slides = view.find("slides");
  if (slides == view.end() || !slides->is_array() || slides->empty())
    return Json{{"found", false}, {"message", "Presentation outline exists but has no slides."}, {"sections", Json::array()}};
  Json sections = Json::array();
  long long position = 0;
  for (const auto& slide : *slides) {
    // The position advances even when an entry brings its own index. Entries with index 4 and then
    // none give 4 and 1, with slide numbers 5 and 2.
    long long index = position++;
    if (slide.is_object())
      if (auto i = slide.find("index"); i != slide.end() && i->is_number_integer()) index = i->get<long long>();
    sections.push_back(Json{{"index", index}, {"slide_number", index + 1}, {"title", outline_section_title(slide, index + 1)}});
  }
  auto source = view.find("source");
  return Json{{"found", true},
              {"slide_count", sections.size()},
              {"sections", std::move(sections)},
              {"source", source != view.end() && source->is_string() ? *source : Json("memory")}};
}

}  // namespace qv::chat
