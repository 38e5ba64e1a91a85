/*
 * Builds the prompts for the layout choice, the content edit and the HTML edit, runs them and
 * checks the answers before a caller sees them. The first two ask for JSON against a schema, with
 * retries; the HTML edit asks for free text and cuts the markup out of it. The message builders
 * call no model and take the edit from a SlideEditContext, so one context can serve the layout
 * choice and then the content edit. Clients are made inside mapped, so a failure to set one up is
 * converted like a failed request.
 */
#include "generation/slide_edit/slide_edit_calls.hpp"

#include <ctime>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "ai/calls/content_readers.hpp"
#include "ai/calls/disconnect_checker.hpp"
#include "ai/calls/generate_arguments.hpp"
#include "ai/calls/llm_client_factory.hpp"
#include "ai/calls/llm_error_map.hpp"
#include "ai/calls/structured_output.hpp"
#include "ai/config/provider_config.hpp"
#include "ai/json_schema_utils.hpp"
#include "generation/layouts/content_length_fit.hpp"
#include "generation/layouts/slide_content_generation.hpp"
#include "json/writers.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"
#include "generation/local_time_text.hpp"

namespace qv::generation {

namespace {

constexpr const char* FOLLOW_NOTES = "**Go through all notes and steps and make sure they are followed, including mentioned constraints**";

// The lowered text serves only the comparison, so a named language keeps its spelling: "  French "
// gives "French", while " AUTO ", blanks and no value give "auto-detect".
std::string content_language(const std::optional<std::string>& language) {
  const std::string trimmed = language ? util::utf8::strip(*language) : "";
  const std::string lower = util::utf8::ascii_lower(trimmed);
  return lower.empty() || lower == "auto" || lower == "auto-detect" ? "auto-detect" : trimmed;
}

std::string slide_data(const Json& content) { return json::dumps_spaced(content, false); }

// Runs a model call; every failure is answered as the model-error mapping says.
template <class F>
auto mapped(F&& call) -> decltype(call()) {
  // Catches everything thrown inside `call`, including the runtime_errors the callers raise for
  // unusable answers. A failure that must reach the client with its own status and text has to be
  // thrown outside the callable.
  try {
    return call();
  } catch (...) {
    throw ai::calls::handle_llm_client_exceptions(std::current_exception());
  }
}

}  // namespace

// The schema can ask only for an integer: the upper bound depends on the deck, so
// get_slide_layout_from_prompt checks the range itself.
Json slide_layout_index_schema() {
  return Json{{"properties", {{"index", {{"title", "Index"}, {"type", "integer"}}}}},
              {"required", {"index"}},
              {"title", "SlideLayoutIndex"},
              {"type", "object"}};
}

// `current_index` must be a position in this same `layouts`, because the model reads it beside the
// listed layouts and its answer is used as a position in that list.
std::vector<llm::Message> slide_layout_messages(const slides::PresentationLayoutModel& layouts,
                                                const SlideEditContext& edit, size_t current_index) {
  std::string system = "Select a Slide Layout index based on provided user prompt and current slide data.\n\n";
  system += layouts.to_string(false) + "\n";
  if (!edit.memory_context.empty()) system += "# Retrieved Presentation Memory Context\n" + edit.memory_context + "\n\n";
  system +=
      "# Notes\n"
      "- Do not select different slide layout than current unless absolutely necessary as per user prompt.\n"
      "- If user prompt is not clear, select the layout that is most relevant to the slide data.\n\n";
  system += FOLLOW_NOTES;
  const std::string user = "- User Prompt: " + edit.prompt + "\n- Current Slide Data: " + slide_data(edit.current_content) +
                           "\n- Current Slide Layout: " + std::to_string(current_index) + "\n";
  return {llm::SystemMessage{system}, llm::UserMessage::of_text(user)};
}

size_t get_slide_layout_from_prompt(const slides::PresentationLayoutModel& layouts, const std::string& current_layout,
                                    const SlideEditContext& edit) {
  // Looked up outside mapped, so the 404 for an unknown layout leaves unchanged and no model call
  // is spent on it.
  const size_t current = layouts.get_slide_layout_index(current_layout);
  return mapped([&] {
    auto client = ai::calls::make_configured_llm_client();
    const Json schema = ai::prepare_schema_for_validation(slide_layout_index_schema());
    const Json answer = ai::calls::generate_structured_with_schema_retries(
        *client, ai::config::get_model().value_or(""), slide_layout_messages(layouts, edit, current),
        llm::JsonSchemaFormat{"response", schema, false}, schema, ai::calls::DisconnectChecker());
    // An answer that is no object, or has no index, becomes null here and fails the integer test
    // below, so one refusal covers every unusable answer.
    const Json index = answer.is_object() ? answer.value("index", Json()) : Json();
    // The range is tested while the number is still signed: with 5 layouts, 0 to 4 pass and -1 and
    // 5 are refused. Cast to size_t first, -1 would turn into a huge position.
    if (!index.is_number_integer() || index.get<long long>() < 0 ||
        index.get<long long>() >= static_cast<long long>(layouts.slides.size()))
      throw std::runtime_error("the model chose no layout of the deck (index " + index.dump() + ")");
    return static_cast<size_t>(index.get<long long>());
  });
}

Json slide_edit_content_schema(const Json& layout_schema) {
  // Dereferenced only when a schema came back. The fallback below is dereferenced without a test,
  // so it relies on slide_content_response_schema giving a result for a layout whose one property
  // is the speaker note.
  if (auto schema = slide_content_response_schema(layout_schema)) return *schema;
  // A layout without editable content still gets its speaker note.
  return *slide_content_response_schema(
      Json{{"type", "object"}, {"properties", {{"__speaker_note__", {{"type", "string"}}}}}});
}

std::vector<llm::Message> slide_content_edit_messages(const SlideEditContext& edit) {
  std::string system =
      "Edit Slide data and speaker note based on provided prompt, follow mentioned steps and notes and provide "
      "structured output.\n\n";
  // Each optional section is added only when it has text, so the model is not shown a heading with
  // nothing under it.
  if (edit.instructions && !edit.instructions->empty()) system += "# User Instruction:\n" + *edit.instructions + "\n\n";
  if (edit.tone && !edit.tone->empty()) system += "# Tone:\n" + *edit.tone + "\n\n";
  if (edit.verbosity && !edit.verbosity->empty()) system += "# Verbosity:\n" + *edit.verbosity + "\n\n";
  system +=
      "# Notes\n"
      "- Provide output in language mentioned in **Input**.\n"
      "- The goal is to change Slide data based on the provided prompt.\n"
      "- Do not change **Image prompts** and **Icon queries** if not asked for in prompt.\n"
      "- Generate **Image prompts** and **Icon queries** if asked to generate or change in prompt.\n"
      "- Make sure to follow language guidelines.\n"
      "- Speaker note should be normal text, not markdown.\n"
      "- Speaker note should be simple, clear, concise and to the point.\n\n";
  if (!edit.memory_context.empty())
    system += "# Retrieved Presentation Memory Context\n" + edit.memory_context +
              "\n- Use this context only if it is relevant to the user prompt.\n"
              "- Prefer this context over assumptions when resolving ambiguity.\n\n";
  system += FOLLOW_NOTES;
  // Icon queries and image prompts are asked for in English whatever the slide's language is; the
  // slide text follows the separate content language below.
  std::string user = "## Icon Query And Image Prompt Language\nEnglish\n\n";
  user += "## Current Date and Time\n" + local_date_time() + "\n\n";
  user += "## Slide Content Language\n" + content_language(edit.language) + "\n\n";
  user += "## Prompt\n" + edit.prompt + "\n\n";
  user += "## Slide data\n" + slide_data(edit.current_content) + "\n";
  return {llm::SystemMessage{system}, llm::UserMessage::of_text(user)};
}

Json get_edited_slide_content(const slides::SlideLayoutModel& layout, const SlideEditContext& edit) {
  // Two forms of the schema are needed: slide_content_fit gets the full one, while the request and
  // the check of the answer use `shown`, the one without the fit annotations.
  const Json schema = slide_edit_content_schema(layout.json_schema);
  // Fitted as a generated slide is: the model reads the limits, fitting holds what it can.
  const Json shown = without_fit_annotations(schema);
  return mapped([&] {
    auto client = ai::calls::make_configured_llm_client();
    Json answer = ai::calls::generate_structured_with_schema_retries(
        *client, ai::config::get_model().value_or(""), slide_content_edit_messages(edit),
        llm::JsonSchemaFormat{"response", shown, true}, shown, ai::calls::DisconnectChecker(), slide_content_fit(schema));
    // Callers read members of the result by key, which nlohmann::json refuses on anything but an
    // object, so other answers stop here.
    if (!answer.is_object()) throw std::runtime_error("the edited slide content is not a JSON object");
    return answer;
  });
}

// The slide's HTML goes into the user message whole, inside a code fence. An answer may come back
// fenced or with words around it in spite of the guidelines, and html_span is what strips that.
std::vector<llm::Message> slide_html_edit_messages(const std::string& html, const SlideEditContext& edit,
                                                   const std::string& feedback) {
  const std::string system =
      "You are an expert HTML slide editor.\n\n"
      "# Guidelines\n"
      "- Preserve the existing structure: containers, classes and ids stay unless the request changes them.\n"
      "- Make exactly the content updates the request asks for.\n"
      "- Keep existing classes and styling unless asked to change them.\n"
      "- Keep every modification working across screen sizes.\n"
      "- Keep semantic HTML and accessibility attributes.\n"
      "- Return only the modified HTML, without explanations.\n\n"
      "# Common edits\n"
      "- Text: rewrite, shorten, extend or translate the words.\n"
      "- Images: change sources, sizes or captions.\n"
      "- Layout: reorder, regroup or realign blocks.\n"
      "- Style: colours, fonts, spacing and emphasis.\n"
      "- Interactive elements: keep charts and their initialisation working.\n\n"
      "# Error handling\n"
      "- Repair invalid HTML while editing.\n"
      "- When a request cannot be done as asked, make the closest reasonable change.\n"
      "- Make reasonable assumptions where the request is ambiguous.\n\n"
      "# Output format\n"
      "Return the complete modified HTML. Preserve existing style and script tags unless asked otherwise.";
  std::string user = "Please edit the following slide HTML based on this prompt:\n\n";
  user += "**Edit Request:** " + edit.prompt + "\n\n";
  if (!edit.memory_context.empty()) user += "**Retrieved Presentation Memory Context:**\n" + edit.memory_context + "\n\n";
  user += "**Current HTML:**\n```html\n" + html + "\n```\n\n";
  user += "Return the modified HTML with your changes applied.";
  if (!feedback.empty()) user += "\n\n" + feedback;
  return {llm::SystemMessage{system}, llm::UserMessage::of_text(user)};
}

// A fenced answer such as ```html <div>a</div> ``` gives <div>a</div>. The span is found by
// position alone: tags are not matched, and text between two separate elements stays in.
std::optional<std::string> html_span(const std::string& text) {
  const size_t first = text.find('<');
  const size_t last = text.rfind('>');
  // In text like "> x <" the last ">" stands before the first "<"; without this test the unsigned
  // length below would wrap around.
  if (first == std::string::npos || last == std::string::npos || last < first) return std::nullopt;
  return text.substr(first, last - first + 1);
}

std::string get_edited_slide_html(const std::string& html, const SlideEditContext& edit, const std::string& feedback) {
  // Only the call and the reading of its text run inside mapped; the 400 for an empty answer is
  // thrown after it and so keeps its own words.
  const std::optional<std::string> text = mapped([&] {
    auto client = ai::calls::make_configured_llm_client();
    const auto result = client->generate(ai::calls::get_generate_kwargs(ai::config::get_model().value_or(""),
                                                                        slide_html_edit_messages(html, edit, feedback)));
    return ai::calls::extract_text(result.content);
  });
  if (!text || text->empty()) throw web::HttpError(400, "LLM did not return any content");
  // An answer in plain words, without any markup, leaves the slide's HTML as it was instead of
  // replacing it with prose.
  return html_span(*text).value_or(html);
}

}  // namespace qv::generation
