#pragma once
// Generated texts arrive with light Markdown: **strong** / __strong__ and *emphasis* /
// _emphasis_. The fill turns them into runs styled like the template run they replace; texts
// with LaTeX tags (or written over a formula run) go through replace_text_runs instead.
#include <array>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::slides {

inline constexpr std::array<std::string_view, 2> TEMPLATE_STRONG_MARKDOWN_DELIMITERS{"**", "__"};
inline constexpr std::array<std::string_view, 2> TEMPLATE_EMPHASIS_MARKDOWN_DELIMITERS{"*", "_"};

// Runs for `text`, each a copy of `template_run` (may be null) with the fallback font (when an
// object) overlaid by the template run's own font. Marks that do not pair stay in the text; an
// empty text gives one run whose text is a single space.
Json template_text_runs_from_markdown(std::string_view text, const Json* template_run, const Json* fallback_font);

// `text` as those runs read without their styles: the paired marks taken out. For the texts
// that have no runs (an infographic's headings and descriptions), which would otherwise show
// the marks. A text with LaTeX tags is returned as it is.
std::string template_plain_text_from_markdown(std::string_view text);

}  // namespace qv::slides
