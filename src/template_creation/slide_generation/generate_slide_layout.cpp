/*
 * Takes one source slide through four model passes: visual data, semantic manifest, flexible
 * regions and text capacity, then compiles the result. Each pass reads what the earlier ones
 * settled, so their order is fixed. A failed pass is logged, noted as a warning and replaced by
 * something plainer: the unchanged source, the fallback layout or an empty plan. Only a failed
 * semantic pass ends the sequence early, because both later passes need its manifest.
 */
#include "template_creation/slide_generation/generate_slide_layout.hpp"

#include <exception>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "records/record.hpp"
#include "template_creation/certified_loop/template_model_providers.hpp"
#include "template_creation/compiler/compile_with_fallbacks.hpp"
#include "template_creation/compiler/content_image_placeholders.hpp"
#include "template_creation/slide_generation/fallback_layout.hpp"
#include "template_creation/slide_generation/flexible_pass.hpp"
#include "template_creation/slide_generation/slide_generation_prompts.hpp"
#include "template_creation/slide_generation/text_capacity_pass.hpp"
#include "template_creation/source_slide/source_element_json.hpp"
#include "template_creation/visual_data/visual_data_plan.hpp"
#include "template_creation/visual_data/visual_data_prompt.hpp"
#include "template_creation/visual_data/visual_region_candidates.hpp"
#include "util/type_name.hpp"

namespace qv::template_creation {

namespace {

// What every pass of one slide shares: the image part (read once), the options and labels.
struct SlidePasses {
  long long slide_index;
  llm::ImagePart image;
  // A reference, so the options must outlive this object; generate_slide_layout keeps it as a
  // local for that long.
  const SlideGenerationOptions& options;

  // Each pass starts a new conversation of two messages. The model therefore knows an earlier
  // pass's decisions only through the payload.
  std::vector<llm::Message> messages(const std::string& system_prompt, const Json& payload) const {
    return {llm::SystemMessage{system_prompt},
            llm::UserMessage{{llm::Part(image), llm::Part(llm::TextPart{payload_text(payload)})}}};
  }

  CertifiedLoopRequest request(const std::string& system_prompt, const Json& payload, const std::string& what,
                               std::string_view response_name) const {
    CertifiedLoopRequest request;
    request.messages = messages(system_prompt, payload);
    // slide_index counts from 0 and people count from 1: index 0 with "text capacity" gives "slide
    // 1 text capacity".
    request.label = "slide " + std::to_string(slide_index + 1) + " " + what;
    request.response_name = std::string(response_name);
    request.validation_retries = DEFAULT_VALIDATION_RETRIES;
    request.providers = options.providers;
    request.max_tokens = options.max_tokens;
    return request;
  }
};

// The warning list is optional, and without one the note is dropped. Notes say in plain words what
// the layout lost, while the exception text goes to the log.
void note(const SlideGenerationOptions& options, long long slide_index, const std::string& what) {
  if (options.warnings) options.warnings->add("slide " + std::to_string(slide_index + 1) + ": " + what);
}

// The slide with its visual data replaced, or the slide unchanged when the pass fails.
slides::RawSlideLayout run_visual_data_pass(const SlidePasses& passes, const slides::RawSlideLayout& source) {
  auto [payload, candidate_paths] = visual_data_generation_payload(source);
  // With no candidate regions there is nothing to ask, so the slide costs no model call here.
  if (candidate_paths.empty()) return source;
  try {
    const Json elements = source_elements_json(source);
    const Json plan = generate_certified_plan<VisualDataReplacementPlan>(
        passes.request(detect_visual_data_regions_system_prompt(), payload, "visual data regions",
                       VISUAL_DATA_REPLACEMENT_PLAN_RESPONSE),
        [&](VisualDataReplacementPlan& p) { validate_visual_data_replacement_plan(p, candidate_paths, elements); });
    // Applying the plan is inside the try as well, so a plan that validates but cannot be applied
    // also leaves the source as it was.
    return apply_visual_data_replacement_plan(source, records::parse<VisualDataReplacementPlan>(plan));
  } catch (...) {
    spdlog::error("[templates.v2.generate] visual-data pass failed; preserving source regions slide={}: {}",
                  passes.slide_index + 1, util::exception_message(std::current_exception()));
    note(passes.options, passes.slide_index, "charts, tables and lists drawn as pictures or shapes were kept as drawn");
    return source;
  }
}

}  // namespace

slides::SlideLayout generate_slide_layout(const slides::RawSlideLayout& source_layout, long long slide_index,
                                          const std::string& slide_image_url, const SlideGenerationOptions& options) {
  if (source_layout.elements.empty()) throw records::ValueError("source slide must contain at least one element");
  // Made before the try blocks of the passes, so an exception from it reaches the caller instead
  // of leading to the fallback layout.
  const SlidePasses passes{slide_index, slide_image_part(slide_image_url), options};

  const slides::RawSlideLayout source = run_visual_data_pass(passes, source_layout);
  // Taken from the slide after visual-data replacement, not from source_layout. The indices and
  // paths in the later plans refer to these elements, and a replacement may have shifted them.
  const Json elements = source_elements_json(source);

  SemanticSlideManifest manifest;
  try {
    auto [payload, candidate_paths] = semantic_generation_payload(source, options.fonts);
    manifest = records::parse<SemanticSlideManifest>(generate_certified_plan<SemanticSlideManifest>(
        passes.request(generate_slide_layout_system_prompt(), payload, "semantic manifest",
                       SEMANTIC_SLIDE_MANIFEST_RESPONSE),
        [&](SemanticSlideManifest& m) { validate_semantic_manifest(m, elements.size(), candidate_paths, elements); }));
  } catch (...) {
    spdlog::error("[templates.v2.generate] semantic pass failed; using fidelity-preserving fallback slide={}: {}",
                  slide_index + 1, util::exception_message(std::current_exception()));
    note(options, slide_index, "the slide could not be analysed; its layout keeps every element as drawn");
    // The fallback comes without placeholder images, and this return bypasses the compile step at
    // the end, so the picture URLs are replaced here.
    return replace_content_image_urls(fallback_slide_layout(source));
  }

  FlexibleSlidePlan flexible_plan;
  try {
    flexible_plan = records::parse<FlexibleSlidePlan>(generate_certified_plan<FlexibleSlidePlan>(
        passes.request(generate_flexible_regions_system_prompt(), flexible_generation_payload(source, manifest),
                       "flexible regions", FLEXIBLE_SLIDE_PLAN_RESPONSE),
        [&](FlexibleSlidePlan& p) { validate_flexible_plan(p, manifest, elements); }));
  } catch (...) {
    spdlog::error("[templates.v2.generate] flexible-region pass failed; preserving the semantic layout slide={}: {}",
                  slide_index + 1, util::exception_message(std::current_exception()));
    note(options, slide_index, "repeating rows, columns and grids were not found; their items keep a fixed count");
    // An empty plan has no regions, so the capacity pass and the compiler carry on with the
    // manifest alone.
    flexible_plan = FlexibleSlidePlan{};
  }

  TextCapacityPlan text_capacity_plan;
  try {
    // Both the payload and the validator read flexible_plan, so this pass has to follow the
    // flexible one, even when that plan is empty.
    text_capacity_plan = records::parse<TextCapacityPlan>(generate_certified_plan<TextCapacityPlan>(
        passes.request(generate_text_capacity_system_prompt(),
                       text_capacity_generation_payload(source, manifest, flexible_plan), "text capacity",
                       TEXT_CAPACITY_PLAN_RESPONSE),
        [&](TextCapacityPlan& p) { validate_text_capacity_plan(p, manifest, flexible_plan, elements); }));
  } catch (...) {
    spdlog::error(
        "[templates.v2.generate] text-capacity pass failed; preserving validated semantic and flexible decisions "
        "slide={}: {}",
        slide_index + 1, util::exception_message(std::current_exception()));
    note(options, slide_index, "text boxes keep the room they have in the source");
    text_capacity_plan = TextCapacityPlan{};
  }

  // The last argument is called by the compile step when it needs the final fallback. The note is
  // inside the lambda so that the warning appears only if that layout is really used.
  return compile_layout_with_fallbacks(source, manifest, flexible_plan, text_capacity_plan, slide_index,
                                       [&] {
                                         note(options, slide_index,
                                              "no analysed layout passed its checks; its layout keeps every element as "
                                              "drawn");
                                         return fallback_slide_layout(source);
                                       });
}

}  // namespace qv::template_creation
