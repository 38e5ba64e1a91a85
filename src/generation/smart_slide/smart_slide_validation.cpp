/*
 * Turns a model's answer into an accepted slide or throws a refusal with HTTP status 400. The
 * shared work is in accept: it strips fences, cleans the fragment into a tree, serializes that
 * tree and runs the checks one after another, and the first that fails ends the run. The
 * normalizing functions hand out the resulting HTML, while _slide_from_html also reads the title
 * and type from the tree. _validate_slide_position is a separate call on a finished slide, since
 * accept knows nothing of the deck or the slide's place in it.
 */
#include "generation/smart_slide/smart_slide_validation.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "generation/smart_slide/chart_script.hpp"
#include "generation/smart_slide/smart_slide_layout_inspector.hpp"
#include "generation/smart_slide/smart_slide_sanitizer.hpp"
#include "util/regex.hpp"
#include "util/unicode_case.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

namespace {

namespace utf8 = util::utf8;

constexpr std::string_view CANVAS_TOKENS[] = {"relative", "h-[720px]", "w-[1280px]", "overflow-hidden"};
constexpr std::string_view VISUAL_ELEMENTS[] = {"canvas", "img", "svg", "video"};

// Words come first, then characters. A slide must stay within both, and a count equal to the limit
// still passes.
constexpr DensityLimit TITLE_LIMIT{80, 800};
constexpr DensityLimit TOC_LIMIT{220, 1900};
constexpr DensityLimit VISUAL_LIMIT{160, 1400};
constexpr DensityLimit TEXT_LIMIT{190, 1700};

constexpr std::string_view KEPT_CHART_FORM =
    "Write each chart as new Chart(document.querySelector('#<id>'), { ...plain data... }).";

// Never returns, which is what lets accept dereference root right after testing it.
[[noreturn]] void refuse(std::string detail) { throw web::HttpError(400, std::move(detail)); }

std::string text_of_value(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

bool is_blank(const HtmlNode& node) {
  return node.kind == HtmlNode::Kind::text && utf8::is_blank(node.text);
}

// The one <section> the fragment must consist of, closed by the fragment itself.
const HtmlNode* slide_root(const HtmlNode& fragment) {
  // Blank text around the section is ignored. A second non-blank node gives null, so a section
  // followed by the word "Done" is no valid slide.
  const HtmlNode* root = nullptr;
  for (const auto& node : fragment.children) {
    if (is_blank(node)) continue;
    if (root || !(node.is_element("section") && node.ns == HtmlNamespace::html)) return nullptr;
    root = &node;
  }
  return root && root->has_end_tag ? root : nullptr;
}

std::vector<std::string> class_tokens(const HtmlNode& node) {
  std::vector<std::string> out;
  if (const std::string* c = node.attribute("class"))
    for (auto& token : utf8::split_whitespace(*c)) out.push_back(std::move(token));
  return out;
}

// Visits parents before their children, in document order. The node passed in is not itself
// visited, so callers pass the fragment to have its top-level section included.
template <class F>
void for_each_element(const HtmlNode& node, F&& f) {
  for (const auto& child : node.children) {
    if (child.kind != HtmlNode::Kind::element) continue;
    f(child);
    for_each_element(child, f);
  }
}

// Canvases and scripts are all collected before they are compared, so a script may stand before or
// after its canvas.
void check_charts(const HtmlNode& fragment, const ChartScriptNotes& script_notes) {
  std::vector<std::string> canvas_ids;
  std::vector<std::string> scripts;
  const auto& chart_id = util::cached_regex(R"(^chart-[A-Za-z0-9_-]+)");
  for_each_element(fragment, [&](const HtmlNode& e) {
    if (e.ns != HtmlNamespace::html) return;
    if (e.tag == "script") scripts.push_back(e.text);
    if (e.tag != "canvas") return;
    // Only the matching front part of the id is recorded: "chart-sales total" becomes
    // "chart-sales", and an id without the chart- prefix goes unchecked. A repeated id is stored
    // once, so a refusal names it once.
    if (const std::string* id = e.attribute("id"))
      if (auto m = chart_id.search(*id)) {
        std::string found = *m->groups[0];
        if (std::find(canvas_ids.begin(), canvas_ids.end(), found) == canvas_ids.end())
          canvas_ids.push_back(std::move(found));
      }
  });
  std::vector<std::string> missing;
  for (const auto& id : canvas_ids) {
    // Creating a chart and naming the id must happen in the same script. One script that builds
    // several charts can serve several canvases.
    const bool initialised = std::any_of(scripts.begin(), scripts.end(), [&](const std::string& s) {
      return creates_chart(s) && s.find(id) != std::string::npos;
    });
    if (!initialised) missing.push_back(id);
  }
  if (missing.empty()) {
    // Parts of a script that were left out do not cost the slide its charts; the log says what.
    if (!script_notes.notes().empty()) spdlog::info("Smart slide chart script kept in part: {}", script_notes.joined());
    return;
  }
  std::string joined;
  for (const auto& id : missing) joined += (joined.empty() ? "" : ", ") + id;
  if (!script_notes.notes().empty())
    throw ChartScriptRefused(400, "The Smart slide's chart script for " + joined + " was not kept: " +
                                      script_notes.joined() + ". " + std::string(KEPT_CHART_FORM));
  throw ChartScriptRefused(400, "The Smart slide chart canvas is missing its inline Chart.js initialization script: " +
                                    joined);
}

void check_canvas(const HtmlNode& root) {
  // Whole tokens are compared, so order and extra classes do not matter, but a token with a prefix
  // such as md: does not count as the plain one.
  const auto tokens = class_tokens(root);
  for (auto needed : CANVAS_TOKENS)
    if (std::find(tokens.begin(), tokens.end(), needed) == tokens.end())
      refuse("The model returned a Smart slide with an invalid canvas");
}

bool is_scrolling_token(std::string_view token) {
  const std::string t = utf8::ascii_lower(token);
  if (t == "overflow-auto" || t == "overflow-scroll" || t == "truncate" || t == "text-ellipsis") return true;
  if (t.starts_with("line-clamp-")) return true;
  return t == "overflow-x-auto" || t == "overflow-y-auto" || t == "overflow-x-scroll" || t == "overflow-y-scroll";
}

// Scrolling can come from a utility class or from a CSS declaration, so both the class tokens and
// the serialized text are searched. The pattern finds "overflow-y : scroll" but passes "overflow:
// hidden".
void check_scrolling(const HtmlNode& fragment, std::string_view serialized) {
  bool scrolls = false;
  for_each_element(fragment, [&](const HtmlNode& e) {
    for (const auto& token : class_tokens(e)) scrolls = scrolls || is_scrolling_token(token);
  });
  scrolls = scrolls || util::regex_search(R"(overflow(?:-[xy])?\s*:\s*(?:auto|scroll))", serialized,
                                          util::REGEX_IGNORECASE);
  if (scrolls)
    refuse(
        "The Smart slide uses scrolling or text clipping. Refit the content inside the 1280x720 canvas without "
        "scrollbars, clamps, truncation, or ellipses.");
}

// The words a viewer reads: every tag counts as a break, scripts are not text.
void append_visible_text(const HtmlNode& node, std::string& out) {
  for (const auto& child : node.children) {
    if (child.kind == HtmlNode::Kind::text) {
      out += child.text;
    } else if (!(child.ns == HtmlNamespace::html && child.tag == "script")) {
      // The spaces keep words of neighbouring elements apart: two adjacent cells holding "a" and
      // "b" count as two words, not as "ab".
      out += ' ';
      append_visible_text(child, out);
      out += ' ';
    }
  }
}

// An attribute that is present but empty gives an empty type, not "content". Unknown types are
// kept, and density_limit treats them like content slides.
std::string slide_type_of(const HtmlNode& root) {
  const std::string* type = root.attribute("data-slide-type");
  return type ? util::unicode_casefold(*type) : std::string("content");
}

bool has_visual(const HtmlNode& fragment) {
  bool found = false;
  for_each_element(fragment, [&](const HtmlNode& e) {
    found = found || std::find(std::begin(VISUAL_ELEMENTS), std::end(VISUAL_ELEMENTS), utf8::ascii_lower(e.tag)) !=
                         std::end(VISUAL_ELEMENTS);
  });
  return found;
}

DensityLimit density_limit(std::string_view type, const HtmlNode& fragment) {
  // The type decides before any visual does, so a title slide with an image keeps the title limit.
  // On other slides a single visual lowers the allowance from 190 words to 160.
  if (type == "title") return TITLE_LIMIT;
  if (type == "toc" || type == "table_of_contents") return TOC_LIMIT;
  return has_visual(fragment) ? VISUAL_LIMIT : TEXT_LIMIT;
}

void check_density(const HtmlNode& fragment, const HtmlNode& root) {
  std::string text;
  append_visible_text(fragment, text);
  const auto words = utf8::split_whitespace(text);
  // Characters are counted as code points after runs of blanks shrink to one space, so indentation
  // in the markup costs nothing: "  Net \n profit " becomes "Net profit", 2 words and 10
  // characters.
  std::string collapsed;
  for (const auto& w : words) collapsed += (collapsed.empty() ? "" : " ") + w;
  const size_t characters = utf8::code_point_count(collapsed);
  const std::string type = slide_type_of(root);
  const DensityLimit limit = density_limit(type, fragment);
  if (words.size() > static_cast<size_t>(limit.words) || characters > static_cast<size_t>(limit.characters))
    refuse("The Smart " + type + " slide is too text-dense for its 1280x720 composition (" +
           std::to_string(words.size()) + " words, " + std::to_string(characters) +
           " characters). Shorten or reflow the copy, or redistribute it across the fixed deck without dropping "
           "important content.");
}

void check_layout(const HtmlNode& fragment) {
  const auto risks = inspect_layout_tree(fragment);
  if (risks.empty()) return;
  std::string joined;
  for (const auto& r : risks) joined += (joined.empty() ? "" : " ") + r;
  refuse("The Smart slide has overflow or overlap risks: " + joined);
}

// The tree stays beside its text so that _slide_from_html can read attributes and headings without
// parsing again.
struct Accepted {
  HtmlNode tree;
  std::string html;
  std::vector<std::string> chart_notes;
};

Accepted accept(const Json& value) {
  const std::string text = strip_code_fences(text_of_value(value));
  Accepted out;
  ChartScriptNotes script_notes;
  try {
    out.tree = clean_smart_slide_tree(text);
  } catch (const HtmlFragmentRefused& e) {
    refuse(e.what());
  }
  out.html = serialize_html(out.tree);
  // Charts come before the root check, so a slide that fails both is refused as
  // ChartScriptRefused, the kind a caller may ask again on.
  check_charts(out.tree, script_notes);
  const HtmlNode* root = slide_root(out.tree);
  if (!root) refuse("The model returned an invalid Smart slide");
  check_canvas(*root);
  check_scrolling(out.tree, out.html);
  check_density(out.tree, *root);
  check_layout(out.tree);
  out.chart_notes = script_notes.chart_notes();
  return out;
}

// The search is depth first in document order and the level has no say: an h3 that stands before
// an h1 is the one returned.
const HtmlNode* first_heading(const HtmlNode& node) {
  for (const auto& child : node.children) {
    if (child.kind != HtmlNode::Kind::element) continue;
    if (child.ns == HtmlNamespace::html && (child.tag == "h1" || child.tag == "h2" || child.tag == "h3"))
      return &child;
    if (const HtmlNode* found = first_heading(child)) return found;
  }
  return nullptr;
}

}  // namespace

// No failure gives "", while a failure with an empty text still gives the leading sentence. The
// length limit applies to the failure text alone, not to the whole result.
std::string smart_retry_feedback(const std::optional<std::string>& failure_text) {
  if (!failure_text) return "";
  return "The prior response failed validation. Correct this before returning the next slide: " +
         utf8::prefix(*failure_text, SMART_RETRY_FEEDBACK_LENGTH);
}

std::string normalize_smart_slide_html(const Json& value) { return accept(value).html; }

NormalizedSmartSlide normalized_smart_slide(const Json& value) {
  Accepted accepted = accept(value);
  return {std::move(accepted.html), std::move(accepted.chart_notes)};
}

std::string chart_parts_left_out(const std::vector<std::string>& chart_notes) {
  return "Parts of the Smart slide's chart script were left out: " + joined_chart_notes(chart_notes) + ". " +
         std::string(KEPT_CHART_FORM);
}

SmartSlide _slide_from_html(const Json& value, int index) {
  Accepted accepted = accept(value);
  // Not null here, because accept has already refused a tree without a root. The reference points
  // into accepted.tree, which must outlive it; moving accepted.html out below leaves the tree
  // untouched.
  const HtmlNode& root = *slide_root(accepted.tree);
  SmartSlide slide;
  // Each source is used only if the one before left the title empty, and an attribute of blanks
  // strips to empty. With no heading text either, index 2 gives "Slide 3".
  if (const std::string* title = root.attribute("data-slide-title")) slide.title = utf8::strip(*title);
  if (slide.title.empty())
    if (const HtmlNode* heading = first_heading(accepted.tree)) slide.title = utf8::strip(text_content(*heading));
  if (slide.title.empty()) slide.title = "Slide " + std::to_string(index + 1);
  slide.html = std::move(accepted.html);
  slide.slide_type = slide_type_of(root);
  return slide;
}

void _validate_slide_position(const SmartSlide& slide, int index, bool include_title_slide,
                              bool include_table_of_contents) {
  const std::string& t = slide.slide_type;
  const bool is_toc = t == "toc" || t == "table_of_contents";
  // The contents slide follows the title slide when there is one, so its place is index 1 with a
  // title slide and index 0 without.
  const int toc_position = include_title_slide ? 1 : 0;
  if (index == 0 && include_title_slide && t != "title") refuse("The first Smart slide must be a title slide");
  // Also refuses a title slide at index 0 of a deck that wants none. With both flags set, a
  // "content" slide at index 1 is refused as a missing table of contents, and a "toc" slide at
  // index 3 as a repeated one.
  if (t == "title" && (!include_title_slide || index != 0)) refuse("The model repeated the Smart title slide");
  if (include_table_of_contents && index == toc_position && !is_toc) refuse("The Smart table of contents is missing");
  if (is_toc && (!include_table_of_contents || index != toc_position))
    refuse("The model repeated the Smart table of contents");
}

}  // namespace qv::generation
