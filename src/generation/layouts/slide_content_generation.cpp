/*
 * Turns a layout's content schema into one structured model call and returns the filled content
 * object. The layout schema is copied, stripped of asset URL keys and given a speaker note, and
 * then exists in two forms. The form without fit annotations goes into the prompt, the response
 * format and the check, while the annotated form goes only to the fitting step. Cancellation
 * passes through unchanged, and other failures of the call are mapped before they leave.
 */
#include "generation/layouts/slide_content_generation.hpp"

#include <ctime>

#include <nlohmann/json.hpp>

#include "ai/calls/llm_client_factory.hpp"
#include "ai/calls/llm_error_map.hpp"
#include "ai/calls/structured_output.hpp"
#include "ai/config/provider_config.hpp"
#include "ai/json_schema_utils.hpp"
#include "generation/layouts/content_length_fit.hpp"
#include "core/streams/sse_stream.hpp"
#include "json/writers.hpp"
#include "util/utf8.hpp"
#include "generation/local_time_text.hpp"

namespace qv::generation {

namespace {

// Recurses into every object value and array element, so keys nested under items or inside a list
// of alternatives are reached as well. A name leaves "required" together with its property, since
// the schema would otherwise demand a key it no longer describes.
void remove_asset_url_keys(Json& node) {
  if (node.is_object()) {
    if (auto props = node.find("properties"); props != node.end() && props->is_object()) {
      props->erase("__image_url__");
      props->erase("__icon_url__");
    }
    if (auto required = node.find("required"); required != node.end() && required->is_array()) {
      Json kept = Json::array();
      for (const auto& key : *required)
        if (key != "__image_url__" && key != "__icon_url__") kept.push_back(key);
      *required = std::move(kept);
    }
    for (auto& [key, value] : node.items()) remove_asset_url_keys(value);
  } else if (node.is_array()) {
    for (auto& value : node) remove_asset_url_keys(value);
  }
}

// An absent, blank or automatic choice, in any letter case, becomes a sentence telling the model
// to follow the content. Any other value is passed on trimmed, with its case kept: " German "
// gives "German", while " AUTO " gives the sentence.
std::string slide_language_line(const std::optional<std::string>& language) {
  const std::string trimmed = language ? util::utf8::strip(*language) : "";
  const std::string lower = util::utf8::ascii_lower(trimmed);
  if (lower.empty() || lower == "auto" || lower == "auto-detect")
    return "auto-detect from the slide content and use the same language as the slide content";
  return trimmed;
}

// A value other than these three gives empty text, so the prompt then has the verbosity heading
// with nothing below it.
std::string verbosity_line(const std::string& verbosity) {
  if (verbosity == "concise") return "Make slide as concise as possible.";
  if (verbosity == "standard") return "Make slide as standard as possible.";
  if (verbosity == "text-heavy") return "Make slide as text-heavy as possible.";
  return "";
}

}  // namespace

std::optional<Json> slide_content_response_schema(const Json& layout_schema) {
  if (!layout_schema.is_object()) return std::nullopt;
  Json schema = layout_schema;
  // The keys go before the emptiness test, so a layout whose only root properties are asset URLs
  // counts as having nothing to write.
  remove_asset_url_keys(schema);
  auto props = schema.find("properties");
  if (props == schema.end() || !props->is_object() || props->empty()) return std::nullopt;
  // A missing type reads as null here, so both that and a type list such as ["object", "null"] are
  // replaced by plain "object".
  if (schema.value("type", Json()) != "object") schema["type"] = "object";
  // Assignment replaces a speaker note property the layout may define itself, so these limits hold
  // for every layout.
  schema["properties"]["__speaker_note__"] =
      Json{{"type", "string"}, {"minLength", 100}, {"maxLength", 500}, {"description", "Speaker note for the slide"}};
  // The loop and the append below need an array; a missing or differently typed value is replaced
  // by an empty one.
  if (!schema.contains("required") || !schema["required"].is_array()) schema["required"] = Json::array();
  bool listed = false;
  // Names in a schema's "required" must be unique, so the note is added only when the layout has
  // not listed it already.
  for (const auto& key : schema["required"]) listed = listed || key == "__speaker_note__";
  if (!listed) schema["required"].push_back("__speaker_note__");
  return ai::ensure_array_schemas_have_items(schema);
}

// The system message holds the fixed rules, the user's style wishes and the schema; the user
// message holds what belongs to this slide: date, language, number and content.
std::vector<llm::Message> slide_content_messages(const SlideContentPromptInput& input) {
  std::string system =
      "You will be given slide content and response schema.\n"
      "You need to generate structured content json based on the schema.\n\n"
      "# Steps\n"
      "1. Analyze the content.\n"
      "2. Analyze the response schema.\n"
      "3. Generate structured content json based on the schema.\n"
      "4. Generate speaker note if required.\n"
      "5. Provide the structured content json as output.\n\n"
      "# General Rules\n"
      "- Follow the language guidelines.\n"
      "- The Slide Language is authoritative when explicitly set; ignore a language requested in the slide content or "
      "the instructions unless Slide Language says auto-detect.\n"
      "- Speaker notes must be plain text (no markdown).\n"
      "- Never exceed max character limits; do not clip mid-sentence to fit—rephrase instead.\n"
      "- Do not use emojis or $schema fields.\n"
      "- Follow what the instructions aim at when they do not conflict with Slide Language, without widening their "
      "scope.\n"
      "- Apply slide-specific instructions (first, second, last or a named slide) only to that slide and only once; do "
      "not apply patterns across slides unless requested; resolve ambiguous instructions with the most direct "
      "interpretation.\n"
      "- Chart, layout, styling, positioning and other visual instructions are production controls: honour them "
      "through the selected schema, but never write them as a title, body, label, table cell or speaker note.\n"
      "- Output fields hold only audience-facing content and data; chart fields get labels, series and values, never "
      "text such as \"create a bar chart\" or \"show this data as a graph\".\n\n"
      "# Math Expression Rules\n"
      "- Wrap every LaTeX expression in <latex> and </latex> inside the generated string.\n"
      "- Put only valid LaTeX inside the tags, without $, $$, \\( or \\[ delimiters.\n"
      "- Keep the surrounding prose outside the tags, as in `The area is <latex>\\pi r^2</latex>.`\n"
      "- The same applies to strings in text lists and table cells.\n"
      "- Never put the tags around ordinary text.\n\n"
      "- Strictly use markdown to emphasize important points, by bolding or italicizing the part of text.\n\n";
  // An absent optional block leaves its blank lines, so every prompt keeps the same shape.
  if (input.instructions && !input.instructions->empty()) system += "# User Instructions:\n" + *input.instructions;
  system += "\n\n";
  if (input.tone && !input.tone->empty()) system += "# Tone Instructions:\nMake slide as " + *input.tone + " as possible.";
  system += "\n\n";
  if (input.verbosity && !input.verbosity->empty()) {
    system += "# Verbosity Instructions:\n";
    system += verbosity_line(*input.verbosity);
  }
  system += "\n\n# Output Fields:\n";
  // The schema is written out in the prompt as well as being passed as the response format of the
  // call. Without one, the model is only told to follow the schema it was provided.
  if (input.response_schema && !input.response_schema->is_null())
    system += "- Follow this response schema exactly: " + json::dumps_spaced(*input.response_schema, false);
  else
    system += "- Follow the provided response schema strictly.";
  system += "\n";

  std::string user = "\n# Current Date and Time:\n" + local_date_time() + "\n\n";
  user += "# Icon Query And Image Prompt Language:\nEnglish\n\n";
  user += "# Slide Language:\n" + slide_language_line(input.language) + "\n\n";
  // The number is what lets the model apply instructions meant for a particular slide, such as
  // "second slide"; without one the whole section is left out. The START and END marks below
  // separate the slide's content from the prompt's own headings.
  if (input.slide_number) user += "# Slide Number:\n" + std::to_string(*input.slide_number) + "\n";
  user += "\n# SLIDE CONTENT: START\n" + input.outline_content + "\n# SLIDE CONTENT: END\n";
  return {llm::SystemMessage{system}, llm::UserMessage::of_text(user)};
}

// request.layout must be set by the caller: it starts as null and is dereferenced at once.
Json get_slide_content_from_type_and_outline(const SlideContentRequest& request) {
  const auto schema = slide_content_response_schema(request.layout->json_schema);
  // With nothing to fill in, the empty object is returned before a client is even made.
  if (!schema) return Json::object();
  try {
    auto client = ai::calls::make_configured_llm_client();
    const std::string model = ai::config::get_model().value_or("");
    // The model sees the field limits without what fitting holds beyond them.
    const Json shown = without_fit_annotations(*schema);
    // The fields are filled by position. Language, tone, verbosity and instructions share one
    // type, so a changed order in SlideContentPromptInput would still compile and put texts under
    // the wrong headings.
    const auto messages = slide_content_messages({request.outline_content, request.language, request.tone,
                                                  request.verbosity, request.instructions, shown, request.slide_number});
    // A text over its field's limit is set smaller or cut at a word, its full text kept in the
    // speaker note, before the model is asked to repair anything.
    return ai::calls::generate_structured_with_schema_retries(*client, model, messages,
                                                             llm::JsonSchemaFormat{"response", shown, true}, shown,
                                                             request.disconnect_checker, slide_content_fit(*schema));
  } catch (const core::SseCancelled&) {
    // Kept apart from the mapping below, so that callers can tell a cancelled stream from a failed
    // model call.
    throw;
  } catch (...) {
    throw ai::calls::handle_llm_client_exceptions(std::current_exception());
  }
}

}  // namespace qv::generation
