/*
 * Asks the model for one layout index per outline slide and parses the answer into a record. The
 * outline's length sets the exact list length in the response schema, and a flag chooses between
 * two prompts that share the user's wishes and the intent rules. The same prepared schema is given
 * to the model and used for checking its answer. The indexes are not compared with the catalogue
 * here, so they need normalising before they are used to look up a layout.
 */
#include "generation/layouts/structure_generation.hpp"

#include <nlohmann/json.hpp>

#include "ai/calls/llm_client_factory.hpp"
#include "ai/calls/llm_error_map.hpp"
#include "ai/calls/structured_output.hpp"
#include "ai/config/provider_config.hpp"
#include "ai/json_schema_utils.hpp"
#include "core/streams/sse_stream.hpp"

namespace qv::generation {

namespace {

// Builds the optional part that both prompts share. The blank line between the sections is added
// only when the first one exists, so a request without instructions starts directly with its
// heading. With neither text the result is empty, and the callers then add no separator either.
std::string intent_sections(const StructurePromptInput& input) {
  std::string out;
  if (input.instructions && !input.instructions->empty()) out += "# User Instructions:\n" + *input.instructions;
  if (input.source_content && !input.source_content->empty()) {
    if (!out.empty()) out += "\n\n";
    out += "# Original User Request:\n" + *input.source_content;
  }
  return out;
}

// Added to both prompts even when the user gave neither instructions nor an original request, so
// the rules on slide count and numbering still apply.
const char* const INTENT_RULES =
    "# User Intent:\n"
    "- Extract visual constraints (chart types, image placements, layouts asked for) from User Instructions and "
    "Original User Request; when they conflict, User Instructions win.\n"
    "- The supplied slide count is authoritative.\n"
    "- Slide numbers are one-based; \"all\" or \"every\" includes the title slide.\n"
    "- Prefer exact chart types and image placements over variety, reusing layouts if needed.\n"
    "- A numeric table on a slide where a chart was requested is chart data, not a request for a table-only layout.\n";

}  // namespace

// Equal lower and upper bounds fix the length: for 12 slides, a list of 11 or 13 indexes misses
// the schema and can be sent back for another pass.
Json structure_response_schema(int n_slides) {
  // The brace depth decides the JSON type. A list made up of name and value pairs becomes an
  // object, so {{"type", "integer"}} is an object with one key, while single braces there would
  // give an array of two strings.
  Json slides{{"type", "array"},
              {"title", "Slides"},
              {"description", "List of slide layouts"},
              {"items", {{"type", "integer"}}},
              {"minItems", n_slides},
              {"maxItems", n_slides}};
  // {"slides"} holds one lone string and not a pair, so "required" becomes an array, as JSON
  // Schema demands.
  return Json{{"type", "object"}, {"title", "PresentationStructureModel"}, {"properties", {{"slides", slides}}}, {"required", {"slides"}}};
}

// The form for outlines the model wrote. It leaves room for visual variety and states the slide
// count in words, besides the limit in the schema. input.catalog must not be null in either form.
std::vector<llm::Message> structure_messages(const StructurePromptInput& input) {
  std::string system =
      "You're a professional presentation designer with creative freedom to design engaging presentations.\n\n"
      "# Design Philosophy\n"
      "- Create visually compelling and varied presentations.\n"
      "- Match each layout to the purpose of its content and to the audience's needs.\n\n"
      "# Layout Selection Guidelines\n"
      "1. Content-driven choices:\n"
      "   - Opening and closing slides: title layouts.\n"
      "   - Processes and workflows: visual process layouts.\n"
      "   - Comparisons and contrasts: side-by-side layouts.\n"
      "   - Data and metrics: chart or graph layouts.\n"
      "   - Concepts and ideas: image + text layouts.\n"
      "   - Key insights: emphasis layouts.\n"
      "2. Visual variety:\n"
      "   - Use diverse layouts. Don't use same layout for multiple slides unless necessary.\n"
      "   - Mix text-heavy and visual-heavy slides and balance the density of information.\n"
      "   - Adjacent slide layouts should be different unless instructed/necessary otherwise.\n"
      "3. Audience experience:\n"
      "   - Give natural transitions between topics.\n"
      "4. Table of contents:\n"
      "   - Must only use table of contents layout if slide content contains table of contents.\n\n";
  const std::string intent = intent_sections(input);
  if (!intent.empty()) system += intent + "\n\n";
  system += INTENT_RULES;
  system += "\nSelect layout index for each of the " + std::to_string(input.n_slides) +
            " slides based on what will best serve the presentation's goals.\n";
  // Catalogue and outline share the user message here; the row of 38 dashes marks where the
  // layouts end and the slides begin.
  const std::string user = input.catalog->to_string(false) + "\n" + std::string(38, '-') + "\n\n" + input.outline_text;
  return {llm::SystemMessage{system}, llm::UserMessage::of_text(user)};
}

// The form for Markdown the user wrote, where tables in the content drive the choice and repeated
// layouts are allowed. n_slides is not used in this text, so the exact count comes from the
// response schema alone.
std::vector<llm::Message> structure_messages_for_slides_markdown(const StructurePromptInput& input) {
  std::string system =
      "You will be given available slide layouts and content for each slide.\n"
      "You need to select a layout for each slide based on the mentioned guidelines.\n\n"
      "# Steps\n"
      "1. Analyze all available layouts.\n"
      "2. Analyze the content of each slide.\n"
      "3. Select a layout for each slide one by one, following the selection rules.\n\n"
      "# Analyzing Layouts\n"
      "- Identify what each layout contains based on provided schema markdown.\n\n"
      "# Analyzing Content\n"
      "- Note how the content is structured and whether it contains tables.\n\n"
      "# Selection Rules\n"
      "- If content contains table, then select either table layout or graph layout.\n"
      "- Don't select layout with image unless content contains image or the user explicitly requests imagery.\n"
      "- Don't select table layout if content does not contain table.\n"
      "- You are allowed to select same layout for multiple slides.\n\n"
      "# Table Layout Rules\n"
      "- Must select table layout if the content contains table with text data.\n"
      "- Must only select a layout with table if the table only contains text data.\n\n"
      "# Graph Layout Rules\n"
      "- Must only select a layout with chart if the content contains table with numeric data.\n"
      "- Count the columns of the table.\n"
      "- Must select a layout that supports n-1 charts for n columns.\n"
      "- Must prioritize layouts that support multiple charts.\n"
      "- Don't select metrics layout for content containing table with numeric data.\n"
      "- Example: a table with 3 columns calls for a layout with 2 charts.\n\n";
  const std::string intent = intent_sections(input);
  if (!intent.empty()) system += intent + "\n\n";
  system += INTENT_RULES;
  // The five indexes only illustrate the form of the answer; its length is set by the schema.
  system += "\n# Output\n- One layout index for each slide.\n- Example: [0, 1, 2, 3, 4]\n\n";
  // The catalogue closes the system message here, so the user message holds nothing but the
  // slides. It is also rendered with the opposite flag to the other form.
  system += input.catalog->to_string(true);
  return {llm::SystemMessage{system}, llm::UserMessage::of_text(input.outline_text)};
}

// Client setup, the model call and the parsing share one try block, so a failure in any of them
// reaches the caller in the same mapped form.
core::PresentationStructureModel generate_presentation_structure(
    const core::PresentationOutlineModel& outline, const slides::PresentationLayoutModel& catalog,
    const std::optional<std::string>& instructions, bool is_slides_markdown,
    const std::optional<std::string>& source_content, const ai::calls::DisconnectChecker& disconnect_checker) {
  try {
    auto client = ai::calls::make_configured_llm_client();
    const std::string model = ai::config::get_model().value_or("");
    // The count is taken from the outline itself, so the schema and the prompt cannot disagree
    // with the slides being sent.
    const int n = static_cast<int>(outline.slides.size());
    const Json schema = ai::prepare_schema_for_validation(structure_response_schema(n));
    // Filled by position: instructions come before source_content, and as both have the same type,
    // a swap would compile. The catalogue is held by address, which is valid because the caller's
    // object outlives this call.
    const StructurePromptInput input{&catalog, n, outline.to_string(), instructions, source_content};
    const auto messages = is_slides_markdown ? structure_messages_for_slides_markdown(input) : structure_messages(input);
    const Json answer = ai::calls::generate_structured_with_schema_retries(
        *client, model, messages, llm::JsonSchemaFormat{"response", schema, false}, schema, disconnect_checker);
    // The retry loop can hand back an answer that still misses the schema, so this parse can fail
    // and has to stay inside the try.
    return records::parse<core::PresentationStructureModel>(answer);
  } catch (const core::SseCancelled&) {
    // Cancellation must not turn into an HTTP error, so it is rethrown before the general handler
    // sees it.
    throw;
  } catch (...) {
    throw ai::calls::handle_llm_client_exceptions(std::current_exception());
  }
}

}  // namespace qv::generation
