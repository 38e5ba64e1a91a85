#pragma once
// The one kind of script a Smart slide may keep: an inline chart initialisation. A list of
// forbidden words cannot tell a harmless script from one that spells the same call another way
// (a computed member, a call through a comma, a timer given text), so nothing is judged by its
// words: the script must read as nothing but chart creations on canvases of the slide with
// configurations that are plain data, and what is kept is a script written anew from that
// data. Every other script goes.
//
// Read are, optionally inside one immediately invoked function (a function expression or an
// arrow function), statements of two kinds:
//   const|let|var <name> = <canvas>;
//   new [window.]Chart(<canvas or name>, <plain data>);
// where <canvas> is document.getElementById('<id>') or document.querySelector('#<id>'),
// optionally followed by .getContext('2d'), or the id as a quoted text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generation/smart_slide/html_node.hpp"
#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"

namespace qv::generation {

// Longer scripts are not read: a chart's data fills a few kilobytes, and the reader holds every
// token of a script at once.
inline constexpr std::size_t MAX_CHART_SCRIPT_BYTES = 512 * 1024;

struct ChartCreation {
  std::string canvas_id;
  Json config;  // object, plain data
};

// True when the script text creates a chart: "new Chart(" or "new window.Chart(".
bool creates_chart(std::string_view script);

// The chart creations of a script in the form above, in order; none when the script is not in
// that form or creates no chart.
std::optional<std::vector<ChartCreation>> read_chart_script(std::string_view source);

// The script text the server writes for these charts: one
// `new Chart(document.getElementById("<id>"), <config>);` line each, the configuration as JSON
// with "<", ">" and "&" escaped, so the text can neither end the script element nor be read
// as markup.
std::string write_chart_script(const std::vector<ChartCreation>& charts);

// The script as it may be kept (no attributes, its source written anew), or none when it must
// go: it has a `src` or is not a chart initialisation in the form above.
std::optional<HtmlNode> kept_chart_script(const HtmlNode& script);

}  // namespace qv::generation
