#include "generation/slide_edit/smart_html_edit.hpp"

#include <spdlog/spdlog.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "core/http/api_error.hpp"
#include "generation/smart_slide/smart_slide_validation.hpp"
#include "json/writers.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

EditedSmartHtml edit_smart_slide_html(const std::string& html, const SlideEditContext& edit) {
  std::optional<std::string> failure;
  // The last answer that kept its charts though not all of their scripts: a retry that fails
  // where it did not must not cost the user that answer.
  std::optional<EditedSmartHtml> kept;
  for (int attempt = 1; attempt <= SMART_HTML_EDIT_ATTEMPTS; ++attempt) {
    try {
      const std::string answer = get_edited_slide_html(html, edit, smart_retry_feedback(failure));
      NormalizedSmartSlide slide = normalized_smart_slide(Json(answer));
      if (slide.chart_notes.empty()) return {std::move(slide.html), {}};
      failure = chart_parts_left_out(slide.chart_notes);
      kept = EditedSmartHtml{std::move(slide.html), std::move(slide.chart_notes)};
    } catch (const web::HttpError& refused) {
      const bool chart_lost = dynamic_cast<const ChartScriptRefused*>(&refused) != nullptr;
      if (!chart_lost || attempt == SMART_HTML_EDIT_ATTEMPTS) {
        if (kept) return std::move(*kept);
        throw;
      }
      failure = core::http_detail_text(refused.detail);
    }
    spdlog::warn("[slide.edit_html] attempt {} of {} asked again: {}", attempt, SMART_HTML_EDIT_ATTEMPTS, *failure);
  }
  return std::move(*kept);
}

std::string left_out_header_value(const std::vector<std::string>& left_out) {
  std::string out = "[";
  for (std::size_t i = 0; i < left_out.size(); ++i) {
    std::string item = json::dumps_compact(Json(left_out[i]), true);
    const std::string rest =
        json::dumps_compact(Json("and " + std::to_string(left_out.size() - i) + " more parts, named in the server log"));
    // Room is kept for the closing word about the parts that do not fit.
    const bool fits = out.size() + item.size() + 2 <= SMART_EDIT_LEFT_OUT_HEADER_BYTES &&
                      (i + 1 == left_out.size() ||
                       out.size() + item.size() + rest.size() + 3 <= SMART_EDIT_LEFT_OUT_HEADER_BYTES);
    if (!fits) item = rest;
    if (out.size() > 1) out += ",";
    out += item;
    if (!fits) break;
  }
  return out + "]";
}

}  // namespace qv::generation
