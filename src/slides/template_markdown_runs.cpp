/*
 * Turns a text with light Markdown into styled text runs. Most texts are cut into plain, bold and
 * italic segments, and each segment becomes a copy of one base run made from the template run and
 * the merged fonts; neighbours of equal style are joined. Texts with LaTeX tags, a formula
 * template run or a single opening bold mark take the path through replace_text_runs. The
 * plain-text function uses the same conversion and keeps only the text, so both agree on which
 * marks pair.
 */
#include "slides/template_markdown_runs.hpp"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "slides/latex_tags.hpp"
#include "slides/text_runs.hpp"

namespace qv::slides {

namespace {

enum class Style { plain, bold, italic };

struct Segment {
  std::string text;
  Style style = Style::plain;
};

// `i` must not exceed the size of `s`, or compare throws; a tail shorter than the mark simply
// compares unequal.
bool starts_with_at(std::string_view s, size_t i, std::string_view mark) { return s.compare(i, mark.size(), mark) == 0; }

// The inside of a mark that starts at i and closes later with at least one character between.
bool paired(std::string_view s, size_t i, std::string_view mark, Segment& out, size_t& next) {
  if (!starts_with_at(s, i, mark)) return false;
  const size_t close = s.find(mark, i + mark.size());
  // Refuses an empty inside, so "****" stays in the text as four asterisks. `out` and `next` are
  // written only on success, which lets the caller try one mark after another.
  if (close == std::string_view::npos || close <= i + mark.size()) return false;
  out.text = std::string(s.substr(i + mark.size(), close - i - mark.size()));
  next = close + mark.size();
  return true;
}

// The inside of a pair is not scanned again: "**a *b* c**" is one bold segment that still contains
// the single asterisks.
std::vector<Segment> segments_of(std::string_view s) {
  std::vector<Segment> out;
  size_t i = 0;
  while (i < s.size()) {
    Segment seg;
    size_t next = i;
    bool found = false;
    for (auto mark : TEMPLATE_STRONG_MARKDOWN_DELIMITERS)
      if (!found && paired(s, i, mark, seg, next)) {
        seg.style = Style::bold;
        found = true;
      }
    for (auto mark : TEMPLATE_EMPHASIS_MARKDOWN_DELIMITERS)
      if (!found && paired(s, i, mark, seg, next)) {
        seg.style = Style::italic;
        found = true;
      }
    if (!found) {
      // Searching from i + 1 takes an unpaired mark at `i` as text and moves the loop forward.
      // "2*3" gives the segments "2" and "*3", which later join into one run.
      next = s.find_first_of("*_", i + 1);
      if (next == std::string_view::npos) next = s.size();
      seg.text = std::string(s.substr(i, next - i));
    }
    out.push_back(std::move(seg));
    i = next;
  }
  return out;
}

bool is_latex_run(const Json* run) {
  if (!run || !run->is_object()) return false;
  auto t = run->find("type");
  return t != run->end() && t->is_string() && t->get_ref<const std::string&>() == "latex";
}

// Equal apart from their text: such neighbours are joined into one run.
bool same_style(const Json& a, const Json& b) {
  Json x = a, y = b;
  x.erase("text");
  y.erase("text");
  return x == y;
}

}  // namespace

Json template_text_runs_from_markdown(std::string_view text, const Json* template_run, const Json* fallback_font) {
  const bool has_template = template_run && template_run->is_object();
  // True for a text such as "**Total", whose opening mark never closes; the segment scan would
  // keep those asterisks as text.
  const bool lone_leading_bold = text.substr(0, 2) == "**" && text.find("**", 2) == std::string_view::npos;
  if (parse_latex_tags(text) || is_latex_run(template_run) || lone_leading_bold) {
    Json existing = Json::array();
    if (has_template) existing.push_back(*template_run);
    ReplaceTextRunsOptions options;
    options.fallback_font = fallback_font;
    options.parse_markdown_bold = true;
    return replace_text_runs(existing, text, options);
  }

  const std::vector<Segment> segments = segments_of(text);
  bool styled = false;
  for (const auto& s : segments) styled = styled || s.style != Style::plain;

  Json base = has_template ? *template_run : Json::object();
  const bool fallback_is_object = fallback_font && fallback_font->is_object();
  const Json* own_font = has_template && template_run->contains("font") ? &(*template_run)["font"] : nullptr;
  const bool own_is_object = own_font && own_font->is_object();
  if (fallback_is_object || own_is_object) {
    Json font = fallback_is_object ? *fallback_font : Json::object();
    // The template run's own members win: a fallback of size 12 and red under an own font of size
    // 20 gives size 20 and red.
    if (own_is_object)
      for (const auto& [k, v] : own_font->items()) font[k] = v;
    // Once any segment is styled, the template's bold and italic are removed from the base, or a
    // bold template would hide which words were marked. An unmarked text keeps them.
    if (styled) {
      font.erase("bold");
      font.erase("italic");
    }
    base["font"] = std::move(font);
  }

  Json runs = Json::array();
  for (const auto& seg : segments) {
    if (seg.text.empty()) continue;
    Json run = base;
    run["text"] = seg.text;
    if (seg.style != Style::plain) {
      Json font = run.contains("font") && run["font"].is_object() ? run["font"] : Json::object();
      font[seg.style == Style::bold ? "bold" : "italic"] = true;
      run["font"] = std::move(font);
    }
    // Compares with the last run only, so the order of the text is kept and equal styles join only
    // when they touch.
    if (!runs.empty() && same_style(runs.back(), run)) {
      runs.back()["text"] = runs.back()["text"].get<std::string>() + seg.text;
    } else {
      runs.push_back(std::move(run));
    }
  }
  if (runs.empty()) {
    Json run = base;
    run["text"] = " ";
    runs.push_back(std::move(run));
  }
  return runs;
}

std::string template_plain_text_from_markdown(std::string_view text) {
  // An empty text returns early because the run conversion would turn it into a single space.
  if (text.empty() || parse_latex_tags(text)) return std::string(text);
  std::string out;
  for (const auto& run : template_text_runs_from_markdown(text, nullptr, nullptr)) {
    auto t = run.find("text");
    if (t != run.end() && t->is_string()) out += t->get_ref<const std::string&>();
  }
  return out;
}

}  // namespace qv::slides
