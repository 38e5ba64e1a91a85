/*
 * Plans and writes the table of contents of a deck. The counting functions split a wanted total
 * into outline items and table-of-contents slides, first before the model is called and again once
 * the outline exists. The insertion step then lists the remaining slides under the page numbers
 * they will have after the insertion. The layout functions search the catalogue by patterns,
 * trying those for a table of contents before those for lists.
 */
#include "generation/outline/table_of_contents.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "util/regex.hpp"
#include "util/utf8.hpp"

namespace qv::generation {

namespace {

// Integer division drops the fraction, so adding 9 first rounds positive values up: 11 gives 2, 10
// gives 1. For negative values dropping the fraction already rounds up.
int ceil_div10(int value) { return value <= 0 ? -((-value) / 10) : (value + 9) / 10; }

// The order is the priority: the search tries a pattern on the whole catalogue before it moves on,
// so the more telling phrases stand first.
const std::vector<std::string>& toc_patterns() {
  static const std::vector<std::string> patterns{
      R"(\btable\s*of\s*contents\b)", R"(\btable[- ]?of[- ]?contents\b)", R"(\bagenda\b)", R"(\bcontents\b)",
      R"(\boutline\b)", R"(\bindex\b)", R"(\btoc\b)"};
  return patterns;
}

const std::vector<std::string>& list_patterns() {
  static const std::vector<std::string> patterns{R"(\b(bullet(ed)?\s*list|bullets?)\b)",
                                                 R"(\b(numbered\s*list|ordered\s*list|unordered\s*list)\b)",
                                                 R"(\blist\b)"};
  return patterns;
}

std::vector<std::string> layout_texts(const slides::SlideLayoutModel& layout) {
  std::vector<std::string> texts{layout.id, layout.name.value_or(""), layout.description.value_or("")};
  // The type checks come first because reading a title that is not a string would throw.
  if (layout.json_schema.is_object()) {
    auto title = layout.json_schema.find("title");
    if (title != layout.json_schema.end() && title->is_string()) texts.push_back(title->get<std::string>());
  }
  return texts;
}

std::string toc_item_content(const std::vector<std::string>& lines) {
  std::string text = "## Table of Contents\n";
  for (const auto& line : lines) text += "\n" + line;
  return util::utf8::strip(text);
}

}  // namespace

// The slides of the table of contents count towards the total but are not listed in it, so a first
// estimate of them is taken off before the final division. For 11 slides without a title slide the
// estimate is 2, and the 9 left need 1, which leaves 10 outline items.
int toc_slide_count(int n_slides, bool include_title_slide) {
  if (n_slides <= 0) return 0;
  const int m = include_title_slide ? n_slides - 1 : n_slides;
  return ceil_div10(n_slides - ceil_div10(m));
}

int get_no_of_outlines_to_generate_for_n_slides(int n_slides, bool include_table_of_contents, bool include_title_slide) {
  return include_table_of_contents ? n_slides - toc_slide_count(n_slides, include_title_slide) : n_slides;
}

int get_no_of_toc_required_for_n_outlines(int outline_count, bool include_title_slide, std::optional<int> target_slides) {
  // The larger number is used so that an outline longer than the target still gets enough slides.
  // With a target of 20, 18 items and a title slide the result is 2, the same split that was used
  // to choose 18.
  if (target_slides) return toc_slide_count(std::max(*target_slides, outline_count), include_title_slide);
  if (outline_count <= 0) return 0;
  return ceil_div10(include_title_slide ? outline_count - 1 : outline_count);
}

std::string toc_item_title(const std::string& content) {
  static const util::Regex heading(R"(^ {0,3}#+(.*)$)", util::REGEX_MULTILINE);
  // Only the first heading is looked at; if it has no text after its # signs, the search goes on
  // with sentences and lines.
  if (auto m = heading.search(content)) {
    std::string text = util::utf8::strip(m->groups[1].value_or(""));
    if (!text.empty()) return text;
  }
  const std::string trimmed = util::utf8::strip(content);
  const size_t end = trimmed.find_first_of(".?!");
  if (end != std::string::npos) return util::utf8::strip(trimmed.substr(0, end + 1));
  size_t start = 0;
  while (start <= trimmed.size()) {
    size_t stop = trimmed.find('\n', start);
    if (stop == std::string::npos) stop = trimmed.size();
    std::string line = util::utf8::strip(std::string_view(trimmed).substr(start, stop - start));
    if (!line.empty()) return line;
    start = stop + 1;
  }
  return "Slide";
}

core::PresentationOutlineModel get_presentation_outline_model_with_toc(const core::PresentationOutlineModel& outline,
                                                                      int toc_count, bool include_title_slide) {
  if (toc_count <= 0) return outline;
  core::PresentationOutlineModel copy = outline;
  const size_t insert_at = include_title_slide ? 1 : 0;
  // With nothing after the title slide there is nothing to list, so no table of contents is added.
  if (copy.slides.size() <= insert_at) return copy;
  const size_t listed = copy.slides.size() - insert_at;
  const size_t k = static_cast<size_t>(toc_count);
  // Pages count from 1, and the listed slides follow the title slide and the whole table of
  // contents. With a title slide and 2 such slides the first listed page is 4.
  const int first_page = (include_title_slide ? 1 : 0) + toc_count + 1;

  std::vector<core::SlideOutlineModel> toc_items;
  size_t g = 0;
  for (size_t section = 0; section < k; ++section) {
    // The first `listed % k` sections take one extra item: 17 items over 2 sections give 9 and 8.
    // `g` runs on across the sections, so the page numbers continue from 4 to 20.
    const size_t size = listed / k + (section < listed % k ? 1 : 0);
    std::vector<std::string> lines;
    for (size_t j = 0; j < size; ++j, ++g) {
      const auto& item = copy.slides[insert_at + g];
      lines.push_back("- Page number: " + std::to_string(first_page + static_cast<int>(g)) + ", Title: " +
                      toc_item_title(item.content));
    }
    // Like every outline item, a table-of-contents item holds at most the outline word limit.
    toc_items.push_back(core::SlideOutlineModel{core::normalize_outline_content(Json(toc_item_content(lines)))});
  }
  // Inserting comes last, because the loop above finds the items by their positions before the
  // insertion.
  copy.slides.insert(copy.slides.begin() + static_cast<std::ptrdiff_t>(insert_at), toc_items.begin(), toc_items.end());
  return copy;
}

int find_slide_layout_index_by_regex(const slides::PresentationLayoutModel& catalog, const std::vector<std::string>& patterns) {
  // Patterns form the outer loop, so a better pattern beats an earlier layout: with "Index" at 0
  // and "Agenda" at 3, the table-of-contents patterns return 3.
  for (const auto& pattern : patterns) {
    const auto& regex = util::cached_regex(pattern, util::REGEX_IGNORECASE);
    for (size_t i = 0; i < catalog.slides.size(); ++i)
      for (const auto& text : layout_texts(catalog.slides[i]))
        if (!text.empty() && regex.search(text)) return static_cast<int>(i);
  }
  return -1;
}

int select_toc_or_list_slide_layout_index(const slides::PresentationLayoutModel& catalog) {
  const int toc = find_slide_layout_index_by_regex(catalog, toc_patterns());
  return toc != -1 ? toc : find_slide_layout_index_by_regex(catalog, list_patterns());
}

}  // namespace qv::generation
