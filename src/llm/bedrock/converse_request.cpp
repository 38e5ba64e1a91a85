/*
 * Builds the JSON body of a Converse call from a provider-neutral request. converse_body sends
 * each message through Turns, which gathers system text in one array and the user, assistant and
 * tool turns in another, then adds the token limit, tools and thinking budget. Parts go through
 * content_block, where an image has to end up as bytes in a format that image_format knows. The
 * request's extra body goes in last, so it wins over what was built before.
 */
#include "llm/bedrock/converse_request.hpp"

#include <nlohmann/json.hpp>

#include "llm/anthropic/messages_request.hpp"
#include "llm/llm_error.hpp"
#include "llm/merged_turns.hpp"
#include "llm/tool_offered.hpp"
#include "util/crypto.hpp"
#include "web/url_decode.hpp"

namespace qv::llm::bedrock {

namespace {

// Bedrock names image formats by their subtype.
std::string image_format(const std::string& mime_type) {
  for (const char* format : {"png", "jpeg", "gif", "webp"})
    if (mime_type == std::string("image/") + format) return format;
  if (mime_type == "image/jpg") return "jpeg";
  throw LlmError(400, "Bedrock cannot take images of type \"" + mime_type + "\" (PNG, JPEG, GIF and WebP only)");
}

// A data: URL is turned back into its bytes; any other URL would have to be fetched, which is
// not this client's business.
ImagePart inline_image(const ImagePart& image) {
  if (!image.is_url()) return image;
  const std::string& url = image.url;
  const size_t comma = url.find(',');
  const std::string head = comma == std::string::npos ? std::string() : url.substr(0, comma);
  // Dropping the 5 characters of "data:" and the 7 of ";base64" leaves the type:
  // "data:image/png;base64" has 21, so 9 remain, "image/png". A URL without a comma has an empty
  // head; it and undecodable base64 both end at the throw below.
  if (url.starts_with("data:") && head.ends_with(";base64"))
    if (auto bytes = util::crypto::base64_decode(url.substr(comma + 1)))
      return ImagePart::from_bytes(std::move(*bytes), head.substr(5, head.size() - 5 - 7));
  throw LlmError(400, "Bedrock takes images only as bytes, not by URL");
}

Json content_block(const Part& part) {
  if (const auto* text = std::get_if<TextPart>(&part)) return Json{{"text", text->text}};
  const ImagePart image = inline_image(std::get<ImagePart>(part));
  return Json{{"image", Json{{"format", image_format(image.mime_type)},
                             {"source", Json{{"bytes", util::crypto::base64_encode(image.data)}}}}}};
}

Json content_blocks(const std::vector<Part>& parts) { return non_empty_blocks(parts, content_block); }

// Visitor for std::visit with one overload per message kind. It holds references, so both arrays
// must outlive it, and what it adds lands directly in converse_body's own arrays.
struct Turns {
  Json& messages;
  Json& system;

  void add(const char* role, Json blocks) { MergedTurns(messages).add(role, std::move(blocks)); }

  void operator()(const SystemMessage& m) {
    if (!m.text.empty()) system.push_back(Json{{"text", m.text}});
  }
  void operator()(const UserMessage& m) { add("user", content_blocks(m.parts)); }
  void operator()(const AssistantMessage& m) {
    Json blocks = Json::array();
    if (m.texts) {
      std::string text;
      for (const auto& t : *m.texts) text += t;
      if (!text.empty()) blocks.push_back(Json{{"text", text}});
    }
    for (const auto& call : m.tool_calls)
      blocks.push_back(Json{{"toolUse", Json{{"toolUseId", call.id}, {"name", call.name}, {"input", arguments_object(call.arguments)}}}});
    add("assistant", std::move(blocks));
  }
  void operator()(const ToolResponseMessage& m) {
    Json content = content_blocks(m.parts);
    // A result without any content still gets an entry in its content array, an empty text block.
    if (content.empty()) content.push_back(Json{{"text", ""}});
    add("user", Json::array({Json{{"toolResult", Json{{"toolUseId", m.tool_call_id}, {"content", std::move(content)}}}}}));
  }
};

Json tool_spec(const std::string& name, const std::string& description, const Json& schema) {
  return Json{{"toolSpec", Json{{"name", name}, {"description", description}, {"inputSchema", Json{{"json", schema}}}}}};
}

}  // namespace

std::string model_path_segment(const std::string& model) { return web::percent_encode(model, ""); }

Json converse_body(const GenerateRequest& request, const ConverseBodyOptions& options) {
  Json body = Json::object();
  Json messages = Json::array();
  Json system = Json::array();
  Turns turns{messages, system};
  for (const auto& message : request.messages) std::visit(turns, message);
  body["messages"] = std::move(messages);
  if (!system.empty()) body["system"] = std::move(system);
  body["inferenceConfig"] = Json{{"maxTokens", options.max_tokens}};

  Json tools = Json::array();
  for (const auto& tool : request.tools) {
    // Checked before tool_offered, so a web search tool is refused even when the tool choice would
    // have left it out.
    if (std::holds_alternative<WebSearchTool>(tool)) throw LlmError(400, "Bedrock offers no built-in web search tool");
    const auto& fn = std::get<FunctionTool>(tool);
    if (tool_offered(request.tool_choice, fn.name)) tools.push_back(tool_spec(fn.name, fn.description, fn.parameters));
  }
  // A JSON-schema answer is the input of one tool the model is made to call.
  if (request.response_format) {
    // The tool list and toolChoice below take the name from the same function; they must agree, or
    // the model would be forced to call a tool that was not offered.
    const std::string name = anthropic::json_tool_name(*request.response_format);
    tools.push_back(tool_spec(name, "Answer with a JSON object that matches this schema.", request.response_format->schema));
  }
  if (!tools.empty()) {
    Json tool_config{{"tools", std::move(tools)}};
    // A response format outranks the caller's tool choice. Otherwise "required" becomes {"any":
    // {}} and every other mode {"auto": {}}; with neither set, toolChoice is left out.
    if (request.response_format)
      tool_config["toolChoice"] = Json{{"tool", Json{{"name", anthropic::json_tool_name(*request.response_format)}}}};
    else if (request.tool_choice)
      tool_config["toolChoice"] = Json{{request.tool_choice->mode == "required" ? "any" : "auto", Json::object()}};
    body["toolConfig"] = std::move(tool_config);
  }
  if (options.thinking_budget)
    body["additionalModelRequestFields"] = Json{{"thinking", Json{{"type", "enabled"}, {"budget_tokens", *options.thinking_budget}}}};
  // Top-level keys are replaced whole, not merged: an extra inferenceConfig that holds only a
  // temperature also removes maxTokens.
  if (request.extra_body.is_object())
    for (const auto& [key, value] : request.extra_body.items()) body[key] = value;
  return body;
}

}  // namespace qv::llm::bedrock
