/*
 * Turns one request into one draft layout: the body is parsed and stripped, the visible template
 * is loaded, its stored JSON is converted into a PromptedLayoutTemplate, and the generation runs
 * while a job slot is held. Problems with the template are reported before the slot is taken, so
 * such a request does not occupy one. Failures of the generation itself go through a separate
 * mapping for model errors.
 */
#include "template_creation/prompted_layout/prompted_layout_route.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "ai/calls/llm_error_map.hpp"
#include "core/db/engine.hpp"
#include "records/errors.hpp"
#include "template_creation/creation/generation_threads.hpp"
#include "template_creation/creation/template_job_limits.hpp"
#include "template_creation/library/template_assets.hpp"
#include "template_creation/library/template_record.hpp"
#include "template_creation/prompted_layout/prompted_layout_generation.hpp"
#include "util/utf8.hpp"
#include "web/body_record.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"
#include "web/response.hpp"
#include "web/router.hpp"

namespace qv::template_creation {

namespace {

// Trims in place, so the field keeps the stripped text. A prompt of three spaces has length 3 and
// satisfies min_length(1), but it strips to nothing and is refused here.
void strip_or_refuse(std::string& value, const char* message) {
  value = util::utf8::strip(value);
  if (value.empty()) throw records::ValueError(message);
}

web::Response generate_template_layout_from_prompt(web::Request& request) {
  const GenerateTemplateLayoutRequest body = web::body_record<GenerateTemplateLayoutRequest>(request);
  auto session = core::db::open_session();
  // Built-in templates may serve as the reference: nothing is written.
  const core::db::TemplateV2 row = load_visible_template(session, body.template_id);
  // Absent layouts are a 400, while layouts that are present but do not parse are the 500 below.
  if (row.layouts.is_null()) throw web::HttpError(400, "Template layouts are unavailable");
  PromptedLayoutTemplate source;
  try {
    source.layouts = _coerce_template_slide_layouts(row.layouts);
  } catch (const records::ValidationError&) {
    throw web::HttpError(500, "Template layouts are invalid");
  }
  // Merged components are optional context: when they do not parse, the field stays unset and the
  // generation goes on with the layouts alone.
  if (!row.merged_components.is_null()) {
    try {
      source.merged_components = slides::merged_components_from_json(row.merged_components);
    } catch (const records::ValidationError& e) {
      spdlog::warn("[template.layouts.generate] stored merged components of {} ignored: {}", row.id, e.what());
    }
  }
  source.name = row.name;
  source.description = row.description;
  source.fonts = _get_template_fonts(row.assets);

  // The slot is a local of the handler, so it spans the whole generation. It is taken outside the
  // try block, so a refusal is not mapped as a model error.
  TemplateJobSlot slot = TEMPLATE_JOB_LIMITER().take_slot_or_refuse(current_template_job_owner());
  slides::SlideLayout layout;
  try {
    // The lambda borrows body and source from this frame, which must therefore outlive the
    // generation; the call hands back the finished layout before the handler continues.
    layout = _run_template_generation_thread([&] { return generate_prompted_slide_layout(body.prompt, source); });
  } catch (...) {
    throw ai::calls::handle_llm_client_exceptions(std::current_exception());
  }
  GenerateTemplateLayoutResponse out;
  // The sentence must be built before the move on the next line, because layout.id cannot be
  // relied on afterwards.
  out.response = prompted_layout_response_text(layout.id);
  out.layout = std::move(layout);
  return web::Response::json(200, records::dump(out));
}

}  // namespace

void GenerateTemplateLayoutRequest::describe(records::Describe<GenerateTemplateLayoutRequest>& d) {
  using R = GenerateTemplateLayoutRequest;
  d.name("GenerateTemplateLayoutRequest").extra(records::Extra::forbid);
  d.also_accepted_as("template_id", "id");
  d.field("template_id", &R::template_id).check([](std::string& v) { strip_or_refuse(v, "Template ID cannot be empty"); });
  d.field("prompt", &R::prompt).min_length(1).max_length(8000).check([](std::string& v) {
    strip_or_refuse(v, "Prompt cannot be empty");
  });
}

void GenerateTemplateLayoutResponse::describe(records::Describe<GenerateTemplateLayoutResponse>& d) {
  d.name("GenerateTemplateLayoutResponse");
  d.field("layout", &GenerateTemplateLayoutResponse::layout);
  d.field("response", &GenerateTemplateLayoutResponse::response);
}

std::string prompted_layout_response_text(const std::string& layout_id) {
  std::string words = layout_id;
  std::replace(words.begin(), words.end(), '_', ' ');
  return "Created the " + words + " template layout.";
}

void register_prompted_layout_route(web::Router& router) {
  web::RouteDoc doc;
  doc.summary = "Generate Template Layout From Prompt";
  doc.request_body_schema = records::json_schema<GenerateTemplateLayoutRequest>();
  doc.response_schema = records::json_schema<GenerateTemplateLayoutResponse>();
  router.post("/layouts/generate", generate_template_layout_from_prompt, std::move(doc));
}

}  // namespace qv::template_creation
