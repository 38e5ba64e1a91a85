/*
 * Translates a provider-neutral request into the JSON body of a Responses call. A visitor walks
 * the messages in order, collecting system texts into one instructions string and turning the
 * others into input items. Tools, output format, limit and reasoning are then added only where
 * there is something to send. The caller's extra body is merged last, so it can override what was
 * set before it.
 */
#include "llm/openai_responses/responses_request.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "llm/tool_offered.hpp"
#include "util/crypto.hpp"

namespace qv::llm::openai_responses {

namespace {

// An image given by address is passed on as it is; raw bytes are inlined, a PNG as
// "data:image/png;base64," and the encoded data.
std::string image_url(const ImagePart& image) {
  if (image.is_url()) return image.url;
  return "data:" + image.mime_type + ";base64," + util::crypto::base64_encode(image.data);
}

// Whatever is not text is taken to be an image: std::get throws for another kind of part, so a new
// Part alternative needs its own branch here.
Json input_parts(const std::vector<Part>& parts) {
  Json content = Json::array();
  for (const auto& part : parts) {
    if (const auto* text = std::get_if<TextPart>(&part)) content.push_back(Json{{"type", "input_text"}, {"text", text->text}});
    else content.push_back(Json{{"type", "input_image"}, {"image_url", image_url(std::get<ImagePart>(part))}});
  }
  return content;
}

// A tool result is plain text unless it carries an image.
Json tool_output(const std::vector<Part>& parts) {
  std::string text;
  for (const auto& part : parts) {
    const auto* t = std::get_if<TextPart>(&part);
    // The text gathered so far is discarded and all parts are converted again, which keeps texts
    // and images in their original order. Without an image, "a" and "b" give the string "ab".
    if (!t) return input_parts(parts);
    text += t->text;
  }
  return text;
}

// Visitor with one overload for each message kind; a new kind without an overload fails to compile
// at std::visit. It holds references only, so the array and string must outlive it.
struct InputItems {
  Json& items;
  std::string& instructions;

  void operator()(const SystemMessage& m) {
    // System messages "A" and "B" become "A", a blank line, then "B", wherever they stand in the
    // conversation.
    if (!instructions.empty()) instructions += "\n\n";
    instructions += m.text;
  }
  void operator()(const UserMessage& m) { items.push_back(Json{{"role", "user"}, {"content", input_parts(m.parts)}}); }
  void operator()(const AssistantMessage& m) {
    if (m.texts) {
      std::string text;
      for (const auto& t : *m.texts) text += t;
      // An assistant turn made only of tool calls adds no empty text item. Its calls follow as
      // separate items, whose call_id the later tool outputs repeat.
      if (!text.empty()) items.push_back(Json{{"role", "assistant"}, {"content", text}});
    }
    for (const auto& call : m.tool_calls)
      items.push_back(Json{{"type", "function_call"}, {"call_id", call.id}, {"name", call.name}, {"arguments", call.arguments}});
  }
  void operator()(const ToolResponseMessage& m) {
    items.push_back(Json{{"type", "function_call_output"}, {"call_id", m.tool_call_id}, {"output", tool_output(m.parts)}});
  }
};

}  // namespace

Json responses_body(const GenerateRequest& request, const ResponsesBodyOptions& options) {
  Json body = Json::object();
  body["model"] = options.model.value_or(request.model);
  Json input = Json::array();
  std::string instructions;
  InputItems visitor{input, instructions};
  for (const auto& message : request.messages) std::visit(visitor, message);
  if (!instructions.empty() || options.always_instructions) body["instructions"] = instructions;
  body["input"] = std::move(input);

  // Allowed names are enforced by offering only those tools, as in the other adapters.
  Json tools = Json::array();
  for (const auto& tool : request.tools) {
    if (std::holds_alternative<WebSearchTool>(tool)) {
      // Web search has no function name, so it skips the allowed-names check and is offered even
      // when the tool choice names certain functions.
      tools.push_back(Json{{"type", "web_search"}});
      continue;
    }
    const auto& fn = std::get<FunctionTool>(tool);
    if (!tool_offered(request.tool_choice, fn.name)) continue;
    tools.push_back(Json{{"type", "function"}, {"name", fn.name}, {"description", fn.description},
                         {"parameters", fn.parameters}, {"strict", fn.strict}});
  }
  // The tool choice is sent only along with tools, so it disappears too when the filter above
  // leaves none.
  if (!tools.empty()) {
    body["tools"] = std::move(tools);
    if (request.tool_choice) body["tool_choice"] = request.tool_choice->mode;
  }
  if (request.response_format) {
    const auto& format = *request.response_format;
    body["text"] = Json{{"format", Json{{"type", "json_schema"}, {"name", format.name}, {"schema", format.schema}, {"strict", format.strict}}}};
  }
  if (options.max_output_tokens) body["max_output_tokens"] = *options.max_output_tokens;
  if (options.reasoning.is_object()) body["reasoning"] = options.reasoning;
  // Nothing is kept on the provider's side: every call carries its whole conversation.
  body["store"] = false;
  if (options.stream) body["stream"] = true;
  // Assigning by key replaces an existing value, even "store" or "stream"; nested objects are
  // replaced whole, not merged.
  if (request.extra_body.is_object())
    for (const auto& [key, value] : request.extra_body.items()) body[key] = value;
  return body;
}

}  // namespace qv::llm::openai_responses
