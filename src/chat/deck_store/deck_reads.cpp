/*
 * Answers the chat model's questions about a deck by loading rows through the store and shaping
 * them into JSON or plain text. Views over the whole deck load slides without their trees, while
 * single-slide reads fetch one row and, where it has a tree, list its components and editable
 * elements. Search scores the same serialized text that its snippets are cut from, so a match in a
 * layout id or a speaker note can show up in the snippet.
 */
#include "chat/deck_store/deck_reads.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "chat/deck_store/deck_services.hpp"
#include "chat/deck_store/layout_catalog_lookup.hpp"
#include "chat/elements/editable_elements.hpp"
#include "core/logging/logging.hpp"
#include "core/ids/uuid_text.hpp"
#include "json/writers.hpp"
#include "util/regex.hpp"
#include "util/unicode_case.hpp"
#include "util/utf8.hpp"

namespace qv::chat {
namespace {

using core::db::SlideModel;

std::string html_of(const SlideModel& slide) { return slide.html_content.value_or(""); }

// HTML made only of white space counts as none here, although html_of still returns it and
// html_length still counts it.
bool has_html(const SlideModel& slide) { return !util::utf8::is_blank(html_of(slide)); }

// The distinct maximal runs of two or more lower-case ASCII letters or digits.
std::vector<std::string> query_tokens(const std::string& lowered) {
  std::vector<std::string> tokens;
  std::string run;
  const auto flush = [&] {
    // A repeated word is kept once, so repeating it in the query cannot raise a score. Any byte
    // outside a-z and 0-9 ends a run: "café 2024" gives "caf" and "2024".
    if (run.size() >= 2 && std::find(tokens.begin(), tokens.end(), run) == tokens.end()) tokens.push_back(run);
    run.clear();
  };
  for (char c : lowered) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) run += c;
    else flush();
  }
  // The last run has no separator after it, so it is stored here.
  flush();
  return tokens;
}

// The tree must be a JSON object, since value() throws on other types. Both counts come from the
// lists returned beside them, so the numbers in the message agree with the arrays.
Json listing_of(const SlideModel& slide, const Json& tree, bool include_full_json) {
  const Json components = compact_components(tree);
  const Json elements = collect_editable_elements(tree, true);
  Json out = Json::object();
  out["found"] = true;
  out["editable"] = true;
  out["index"] = slide.index;
  out["slide_number"] = slide.index + 1;
  out["layout_id"] = tree.value("id", Json());
  out["description"] = tree.value("description", Json());
  out["component_count"] = components.size();
  out["components"] = components;
  out["editable_count"] = elements.size();
  out["elements"] = elements;
  out["message"] = "Slide " + std::to_string(slide.index + 1) + " renders from its ui layout with " +
                   std::to_string(components.size()) + " component(s) and " + std::to_string(elements.size()) +
                   " editable element(s).";
  if (include_full_json) out["ui"] = tree;
  return out;
}

// Lets the model see {} or [] where the stored value is null; other values pass through unchanged.
Json or_empty(const Json& value, Json empty) { return value.is_null() ? std::move(empty) : value; }

}  // namespace

std::string html_to_text(std::string_view html) {
  // Scripts must go before the tags: the tag pattern alone would strip the script tags and leave
  // their code behind as slide text.
  std::string text = util::cached_regex(R"(<script\b[^>]*>.*?</script\s*>)", util::REGEX_IGNORECASE | util::REGEX_DOTALL)
                         .sub(html, [](const util::RegexMatch&) { return std::string(); });
  // A space in place of each tag keeps neighbouring words apart: "<p>One</p><p>Two</p>" becomes
  // "One Two".
  text = util::cached_regex(R"(<[^>]+>)").sub(text, [](const util::RegexMatch&) { return std::string(" "); });
  return util::utf8::collapse_whitespace(text);
}

std::string smart_slide_title(std::string_view html, long long index) {
  const auto& attribute = util::cached_regex(R"re(data-slide-title\s*=\s*(?:"([^"]*)"|'([^']*)'))re", util::REGEX_IGNORECASE);
  if (auto m = attribute.search(html)) {
    // Group 1 is set for a double-quoted value and group 2 for a single-quoted one. A blank value
    // falls through to the heading.
    const std::string value = util::utf8::strip(m->groups[1] ? *m->groups[1] : m->groups[2].value_or(""));
    if (!value.empty()) return util::utf8::prefix(value, SMART_SLIDE_TITLE_CHARS);
  }
  // The back-reference makes the closing level match the opening one, and inner tags are dropped:
  // "<h2>Q3 <b>sales</b></h2>" gives "Q3 sales". Only the first such heading is tried; if it has
  // no text, the numbered title is used.
  const auto& heading = util::cached_regex(R"(<h([1-6])\b[^>]*>(.*?)</h\1\s*>)", util::REGEX_IGNORECASE | util::REGEX_DOTALL);
  if (auto m = heading.search(html)) {
    const std::string value = html_to_text(m->groups[2].value_or(""));
    if (!value.empty()) return util::utf8::prefix(value, SMART_SLIDE_TITLE_CHARS);
  }
  return "Slide " + std::to_string(index + 1);
}

std::string serialize_slide(const SlideModel& slide) {
  std::string body;
  // When a slide has both HTML and content, the HTML text is the body and the content is left out.
  if (!html_of(slide).empty()) body = html_to_text(html_of(slide));
  else body = json::dumps_compact(slide.content, false);
  return "slide_index=" + std::to_string(slide.index) + "\nlayout_id=" + slide.layout + "\n" + body + "\n" +
         slide.speaker_note.value_or("");
}

std::string build_snippet(std::string_view text, std::string_view query, size_t width) {
  const std::u32string collapsed = util::utf8::to_u32(util::utf8::collapse_whitespace(text));
  if (collapsed.empty()) return "";
  const std::u32string lowered = util::utf8::to_u32(util::unicode_lower(util::utf8::from_u32(collapsed)));
  const std::u32string needle = util::utf8::to_u32(util::unicode_lower(query));
  // A position in the lower-cased text is valid in the original only while both have the same
  // length. Lower-casing can change the length (İ may become two code points), and then the
  // snippet starts at the beginning.
  const size_t at = lowered.size() == collapsed.size() ? lowered.find(needle) : std::u32string::npos;
  // With a width of 320, a match at 500 starts the window at 500 - 106 = 394, and a match at 50
  // starts it at 0. The comparison comes first because the unsigned subtraction would wrap around.
  const size_t start = at == std::u32string::npos ? 0 : (at > width / 3 ? at - width / 3 : 0);
  return util::utf8::from_u32(collapsed.substr(start, width));
}

Json get(const PresentationChatMemoryLayer& store, std::string_view key) {
  if (key != "presentation_outline") return nullptr;
  const auto slides = store.get_slides_without_trees();
  // A deck without slide rows is answered with its outline as stored, without the wrapper built
  // below; a missing presentation gives null.
  if (slides.empty()) {
    auto presentation = store.get_presentation();
    return presentation ? presentation->outlines : Json();
  }
  Json out = Json::object();
  out["source"] = "slides_table";
  if (store.is_smart()) out["format"] = "html";
  out["slide_count"] = slides.size();
  Json items = Json::array();
  for (const auto& slide : slides) {
    Json item = Json::object();
    item["slide_id"] = slide.id;
    item["index"] = slide.index;
    if (store.is_smart()) {
      item["content"] = util::utf8::prefix(html_to_text(html_of(slide)), SMART_TEXT_PREVIEW_CHARS);
      item["has_html"] = has_html(slide);
    } else {
      item["layout_id"] = slide.layout;
      item["content"] = slide.content;
      item["speaker_note"] = slide.speaker_note ? Json(*slide.speaker_note) : Json();
    }
    items.push_back(std::move(item));
  }
  out["slides"] = std::move(items);
  return out;
}

Json search(const PresentationChatMemoryLayer& store, std::string_view query_in, long long limit) {
  const std::string query = util::utf8::strip(query_in);
  Json hits = Json::array();
  // An empty string is found in every text, so without this return every slide would score 8.
  if (query.empty()) return hits;
  const auto slides = store.get_slides_without_trees();
  const std::string lowered = util::unicode_lower(query);
  const auto tokens = query_tokens(lowered);
  struct Hit {
    // Points into the slides vector above, which must therefore outlive the hits and stay
    // unchanged.
    const SlideModel* slide;
    std::string text;
    int score;
  };
  std::vector<Hit> scored;
  for (const auto& slide : slides) {
    std::string text = serialize_slide(slide);
    const std::string haystack = util::unicode_lower(text);
    // For the query "Q3 revenue", a slide containing the whole phrase scores 8 + 1 + 1 = 10, and
    // one containing only "revenue" scores 1. Tokens match as substrings, so "art" also counts in
    // "chart".
    int score = haystack.find(lowered) != std::string::npos ? 8 : 0;
    for (const auto& token : tokens)
      if (haystack.find(token) != std::string::npos) ++score;
    if (score > 0) scored.push_back({&slide, std::move(text), score});
  }
  std::stable_sort(scored.begin(), scored.end(), [](const Hit& a, const Hit& b) {
    return a.score != b.score ? a.score > b.score : a.slide->index < b.slide->index;
  });
  // Raising the limit to at least 1 before the cast matters: a negative value would turn into a
  // huge unsigned cap and let every hit through.
  const size_t cap = static_cast<size_t>(std::max(1LL, limit));
  for (size_t i = 0; i < scored.size() && i < cap; ++i) {
    const Hit& hit = scored[i];
    Json item = Json::object();
    item["slide_id"] = hit.slide->id;
    item["index"] = hit.slide->index;
    item["slide_number"] = hit.slide->index + 1;
    item["layout_id"] = hit.slide->layout;
    item["snippet"] = build_snippet(hit.text, query);
    item["score"] = hit.score;
    hits.push_back(std::move(item));
  }
  return hits;
}

Json get_slide_at_index(const PresentationChatMemoryLayer& store, long long index, bool include_full_content) {
  // One row by its index, not the whole deck: every slide's tree is large, and this read comes
  // before nearly every edit.
  if (index < 0) return nullptr;
  // A negative index has already been answered with null, whereas get_slide_ui_elements moves it
  // to slide 0.
  std::optional<SlideModel> slide = store.get_slide_by_index(index);
  if (!slide) return nullptr;
  Json out = Json::object();
  out["slide_id"] = slide->id;
  out["index"] = slide->index;
  out["slide_number"] = slide->index + 1;
  out["layout_id"] = slide->layout;
  // The serialized text spans several lines, so it is collapsed to one before the cut.
  out["content_preview"] = util::utf8::prefix(util::utf8::collapse_whitespace(serialize_slide(*slide)), SLIDE_CONTENT_PREVIEW_CHARS);
  out["speaker_note"] = slide->speaker_note ? Json(*slide->speaker_note) : Json();
  // Smart decks return from this branch, so their answer carries HTML fields and never content, ui
  // or ui_summary.
  if (store.is_smart()) {
    const std::string html = html_of(*slide);
    out["format"] = "html";
    out["has_html"] = has_html(*slide);
    out["html_length"] = util::utf8::code_point_count(html);
    out["html_text_preview"] = util::utf8::prefix(html_to_text(html), SMART_TEXT_PREVIEW_CHARS);
    if (include_full_content) out["html"] = html;
    return out;
  }
  if (include_full_content) {
    out["content"] = slide->content;
    out["ui"] = slide->ui;
  }
  if (auto tree = PresentationChatMemoryLayer::slide_ui_layout(*slide)) {
    // The full tree is left out of the summary because out["ui"] already holds it when full
    // content was asked for.
    Json summary = listing_of(*slide, *tree, false);
    out["ui_summary"] = std::move(summary);
  }
  return out;
}

Json get_smart_presentation_context(const PresentationChatMemoryLayer& store, bool include_slide_html,
                                    long long html_chars_per_slide) {
  const auto presentation = store.get_presentation();
  if (!presentation) return Json{{"found", false}, {"message", "Presentation not found."}};
  const auto slides = store.get_slides_without_trees();
  Json out = Json::object();
  out["found"] = true;
  out["stage"] = slides.empty() ? "missing_html_slides" : "html_slides";
  out["presentation_id"] = presentation->id;
  out["title"] = presentation->title ? Json(*presentation->title) : Json();
  out["language"] = presentation->language;
  out["tone"] = presentation->tone ? Json(*presentation->tone) : Json();
  out["verbosity"] = presentation->verbosity ? Json(*presentation->verbosity) : Json();
  out["instructions"] = presentation->instructions ? Json(*presentation->instructions) : Json();
  out["fonts"] = or_empty(presentation->fonts, Json::object());
  out["community_design_ids"] = or_empty(presentation->community_design_ids, Json::array());
  out["outlines"] = presentation->outlines;
  out["structure"] = presentation->structure;
  out["slide_count"] = slides.size();
  Json items = Json::array();
  for (const auto& slide : slides) {
    const std::string html = html_of(slide);
    Json item = Json::object();
    item["slide_id"] = slide.id;
    item["index"] = slide.index;
    item["slide_number"] = slide.index + 1;
    item["title"] = smart_slide_title(html, slide.index);
    // Measured on the whole HTML, so the model can tell when the html field below was cut.
    item["html_length"] = util::utf8::code_point_count(html);
    item["html_text_preview"] = util::utf8::prefix(html_to_text(html), SMART_TEXT_PREVIEW_CHARS);
    // A limit of zero or less means the whole HTML; only a positive limit reaches the unsigned
    // cast.
    if (include_slide_html)
      item["html"] = html_chars_per_slide > 0 ? util::utf8::prefix(html, static_cast<size_t>(html_chars_per_slide)) : html;
    items.push_back(std::move(item));
  }
  out["slides"] = std::move(items);
  return out;
}

Json get_available_layouts(const PresentationChatMemoryLayer& store) {
  const auto presentation = store.get_presentation();
  Json out = Json::array();
  auto catalog = get_layout_model(store.session(), presentation ? &*presentation : nullptr);
  if (!catalog) return out;
  for (const auto& entry : catalog->slides) {
    Json item = Json::object();
    item["id"] = entry.id;
    item["name"] = entry.name ? Json(*entry.name) : Json();
    item["description"] = entry.description ? Json(*entry.description) : Json();
    out.push_back(std::move(item));
  }
  return out;
}

Json get_content_schema_from_layout_id(const PresentationChatMemoryLayer& store, std::string_view layout_id) {
  const auto presentation = store.get_presentation();
  auto entry = get_layout_by_id(store.session(), layout_id, presentation ? &*presentation : nullptr);
  // Null covers both an unknown layout id and a layout whose stored schema is null.
  return entry ? entry->json_schema : Json();
}

Json get_slide_ui_elements(const PresentationChatMemoryLayer& store, long long index, bool include_full_json) {
  const long long at = std::max(0LL, index);
  auto slide = store.get_slide_by_index(at);
  if (!slide) return store_refusal("found", no_slide_found_message(at));
  auto tree = PresentationChatMemoryLayer::slide_ui_layout(*slide);
  // A slide without a tree is reported as found but not editable, which keeps it distinct from a
  // missing slide and points the model to the tools that can change it.
  if (!tree) {
    Json out = Json::object();
    out["found"] = true;
    out["editable"] = false;
    out["index"] = slide->index;
    out["slide_number"] = slide->index + 1;
    out["message"] = "This slide is not a rendered template (ui) slide. Use saveSlide or updateSlide to edit it instead.";
    return out;
  }
  return listing_of(*slide, *tree, include_full_json);
}

std::string retrieve_context(const PresentationChatMemoryLayer& store, const std::string& query) {
  std::string text = DECK_STORE_SERVICES().retrieve_context(store.presentation_id(), query);
  auto log = core::get_logger("chat.deck_store");
  // The log records the size of the memory text, not the text or the query.
  if (text.empty()) log->info("[chat.memory] no deck memory for presentation {}", store.presentation_id());
  else log->info("[chat.memory] deck memory for presentation {}: {} characters", store.presentation_id(), text.size());
  return text;
}

}  // namespace qv::chat
