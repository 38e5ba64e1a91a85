#pragma once
// Converting between tagged strings and the run lists of the slide UI tree. A string writes a
// formula as <latex>...</latex> and strong emphasis as Markdown **...**; runs carry a font and
// any other keys of the template run they were built on. Pure: inputs are never changed, and
// returned runs are new objects.
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::slides {

struct ReplaceTextRunsOptions {
  const Json* fallback_font = nullptr;  // used when a new run has no font object (when an object)
  bool parse_markdown_bold = false;     // turn paired "**" markers into bold runs
};

// New runs for `text`, each a deep copy of the existing run that best matches it (same
// position and kind, else the first of the kind, else the same position, else the first).
// `existing_runs` may be any value; only its objects count as template runs.
Json replace_text_runs(const Json& existing_runs, std::string_view text, const ReplaceTextRunsOptions& options = {});

// The runs joined into one string, formulas written as <latex>...</latex>; "" for a non-list.
std::string text_runs_to_tagged_text(const Json& runs);

}  // namespace qv::slides
