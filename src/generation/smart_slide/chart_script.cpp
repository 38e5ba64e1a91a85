#include "generation/smart_slide/chart_script.hpp"

#include "util/regex.hpp"

namespace qv::generation {

namespace {

// Ways out of the slide, matched without regard to case (names as whole words).
constexpr std::string_view FORBIDDEN_CALLS[] = {
    R"(\b(?:fetch|XMLHttpRequest|WebSocket|EventSource|eval)\s*\()",
    R"(\bimport\s*\()",
    R"(\bwindow\s*\.\s*(?:parent|top|opener|localStorage|sessionStorage)\b)",
    R"(\b(?:parent|top|opener|localStorage|sessionStorage)\s*[.\[])",
    R"(\b(?:document|window)\s*\.\s*(?:cookie|location)\b)",
    R"(\bnavigator\s*\.\s*sendBeacon\b)",
    R"(\bwindow\s*\.\s*open\s*\()",
};

bool reaches_outside(std::string_view script) {
  for (auto pattern : FORBIDDEN_CALLS)
    if (util::regex_search(pattern, script, util::REGEX_IGNORECASE)) return true;
  // Code made from text; "Function" with its capital only, so a word like "function(" passes.
  return util::regex_search(R"((?:\bnew\s+)?\bFunction\s*\()", script);
}

// Markup inside a kept script would be read differently when the page is parsed again (the
// parser's escaped script states), so such a script is not written back.
bool holds_markup(std::string_view script) {
  return util::regex_search(R"(<!--|<\s*/?\s*script)", script, util::REGEX_IGNORECASE);
}

}  // namespace

bool creates_chart(std::string_view script) {
  return util::regex_search(R"(\bnew\s+(?:window\s*\.\s*)?Chart\s*\()", script);
}

std::optional<HtmlNode> kept_chart_script(const HtmlNode& script) {
  if (script.attribute("src")) return std::nullopt;
  const std::string source = text_content(script);
  if (!creates_chart(source) || reaches_outside(source) || holds_markup(source)) return std::nullopt;
  HtmlNode kept;
  kept.kind = HtmlNode::Kind::element;
  kept.tag = "script";
  kept.ns = HtmlNamespace::html;
  kept.has_end_tag = true;
  kept.text = source;
  return kept;
}

}  // namespace qv::generation
