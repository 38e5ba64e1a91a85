#pragma once
// The one kind of script a Smart slide may keep: an inline script that creates a chart and
// reaches nothing outside the slide (no network, no storage, no other window, no cookies, no
// navigation, no code built from text).
#include <optional>
#include <string_view>

#include "generation/smart_slide/html_node.hpp"

namespace qv::generation {

// True when the script text creates a chart: "new Chart(" or "new window.Chart(".
bool creates_chart(std::string_view script);

// The script as it may be kept (no attributes, its source text), or none when it must go: it
// has a `src`, creates no chart, reaches outside the slide, or holds markup that could end or
// extend the element when the page is read again.
std::optional<HtmlNode> kept_chart_script(const HtmlNode& script);

}  // namespace qv::generation
