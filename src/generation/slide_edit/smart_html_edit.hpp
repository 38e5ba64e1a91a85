#pragma once
// A Smart slide's HTML edit as it is stored: the model's edited HTML, cleaned and accepted as a
// Smart slide. When the cleaning leaves a chart canvas without its script or cuts parts out of a
// chart's script, the model is asked again, told what was left out and why in the words the Smart
// deck road retries with. A script that creates no chart is removed without asking: nothing the
// viewer sees is lost. Other refusals end the edit at once (400), and so does a chart still
// without its script after the last attempt; parts still left out then are stored without, and
// the answer names them (SMART_EDIT_LEFT_OUT_HEADER). An answer that kept its charts, though not
// whole, is stored when a later attempt fails or is refused.
#include <string>
#include <string_view>
#include <vector>

#include "generation/slide_edit/slide_edit_calls.hpp"

namespace qv::generation {

inline constexpr int SMART_HTML_EDIT_ATTEMPTS = 3;

// The answer header naming the chart-script parts an edit stored without: a JSON array of
// texts written in ASCII (\u escapes), each naming a part and why it was left out; absent when
// every chart script was kept whole. Held to SMART_EDIT_LEFT_OUT_HEADER_BYTES, so that proxies
// pass the answer; the log names every part.
inline constexpr std::string_view SMART_EDIT_LEFT_OUT_HEADER = "X-Quorvalen-Left-Out";
inline constexpr std::size_t SMART_EDIT_LEFT_OUT_HEADER_BYTES = 2048;

struct EditedSmartHtml {
  std::string html;                   // cleaned
  std::vector<std::string> left_out;  // chart-script parts the stored HTML lacks, each with why
};

EditedSmartHtml edit_smart_slide_html(const std::string& html, const SlideEditContext& edit);

// The header's value for `left_out` (not empty).
std::string left_out_header_value(const std::vector<std::string>& left_out);

}  // namespace qv::generation
