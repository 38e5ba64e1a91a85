/*
 * Builds the JSON body of a Messages call from a provider-neutral request. messages_body() visits
 * the conversation once with Turns, which writes to two locals: user, assistant and tool turns go
 * to the message array, system texts to one string that becomes a top-level field. Tools, tool
 * choice, thinking and the stream flag follow. json_tool_name() names the forced answer tool both
 * where it is declared and where it is chosen, and whoever reads the answer must be given the same
 * name to recognise it.
 */
#include "llm/anthropic/messages_request.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "llm/merged_turns.hpp"
#include "llm/tool_offered.hpp"
#include "util/crypto.hpp"

namespace qv::llm::anthropic {

namespace {

// How many searches one answer may run; enough for an outline, bounded for cost.
constexpr int WEB_SEARCH_MAX_USES = 5;

Json content_block(const Part& part) {
  if (const auto* text = std::get_if<TextPart>(&part)) return Json{{"type", "text"}, {"text", text->text}};
  const auto& image = std::get<ImagePart>(part);
  if (image.is_url()) return Json{{"type", "image"}, {"source", Json{{"type", "url"}, {"url", image.url}}}};
  return Json{{"type", "image"},
              {"source", Json{{"type", "base64"}, {"media_type", image.mime_type}, {"data", util::crypto::base64_encode(image.data)}}}};
}

Json content_blocks(const std::vector<Part>& parts) { return non_empty_blocks(parts, content_block); }

// Visitor over the message variants. It holds references, so both targets must outlive it, and the
// array may be moved out only after the last visit.
struct Turns {
  Json& messages;
  std::string& system;

  void add(const char* role, Json blocks) { MergedTurns(messages).add(role, std::move(blocks)); }

  // System texts leave the turn order wherever they stand: "Be brief." and a later "Use French."
  // become one text with a blank line between them.
  void operator()(const SystemMessage& m) {
    if (!system.empty()) system += "\n\n";
    system += m.text;
  }
  void operator()(const UserMessage& m) { add("user", content_blocks(m.parts)); }
  // Text pieces are joined without a separator into one block placed before the tool calls. Empty
  // text adds no block.
  void operator()(const AssistantMessage& m) {
    Json blocks = Json::array();
    if (m.texts) {
      std::string text;
      for (const auto& t : *m.texts) text += t;
      if (!text.empty()) blocks.push_back(Json{{"type", "text"}, {"text", text}});
    }
    for (const auto& call : m.tool_calls)
      blocks.push_back(Json{{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", arguments_object(call.arguments)}});
    add("assistant", std::move(blocks));
  }
  // A tool result travels in a user turn, and tool_use_id ties it to the call it answers.
  void operator()(const ToolResponseMessage& m) {
    add("user", Json::array({Json{{"type", "tool_result"}, {"tool_use_id", m.tool_call_id}, {"content", content_blocks(m.parts)}}}));
  }
};

// Accepts 1 to 64 ASCII letters, digits, "_" or "-". "my_schema" passes, while "my schema" fails
// on the blank and so gets the fallback name.
bool valid_tool_name(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

}  // namespace

std::string json_tool_name(const JsonSchemaFormat& format) {
  return valid_tool_name(format.name) ? format.name : "json_response";
}

// Walks back over trailing tool responses and lets the first other message decide: user, assistant
// with calls, tool response gives true, and a further user message makes it false.
bool inside_tool_loop(const std::vector<Message>& messages) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (std::holds_alternative<ToolResponseMessage>(*it)) continue;
    const auto* assistant = std::get_if<AssistantMessage>(&*it);
    return assistant && !assistant->tool_calls.empty();
  }
  return false;
}

Json messages_body(const GenerateRequest& request, const MessagesBodyOptions& options) {
  Json body = Json::object();
  body["model"] = request.model;
  body["max_tokens"] = options.max_tokens;
  Json messages = Json::array();
  std::string system;
  Turns turns{messages, system};
  for (const auto& message : request.messages) std::visit(turns, message);
  if (!system.empty()) body["system"] = system;
  body["messages"] = std::move(messages);

  Json tools = Json::array();
  for (const auto& tool : request.tools) {
    if (std::holds_alternative<WebSearchTool>(tool)) {
      tools.push_back(Json{{"type", "web_search_20250305"}, {"name", "web_search"}, {"max_uses", WEB_SEARCH_MAX_USES}});
      continue;
    }
    const auto& fn = std::get<FunctionTool>(tool);
    // Web search was handled above, so the tool choice filters function tools only.
    if (!tool_offered(request.tool_choice, fn.name)) continue;
    tools.push_back(Json{{"name", fn.name}, {"description", fn.description}, {"input_schema", fn.parameters}});
  }
  // A JSON-schema answer is the input of one tool the model is made to call.
  if (request.response_format) {
    const auto& format = *request.response_format;
    tools.push_back(Json{{"name", json_tool_name(format)},
                         {"description", "Answer with a JSON object that matches this schema."},
                         {"input_schema", format.schema}});
  }
  // A tool choice is sent only along with tools, and the forced JSON tool takes precedence over
  // the request's own choice.
  if (!tools.empty()) {
    body["tools"] = std::move(tools);
    if (request.response_format) body["tool_choice"] = Json{{"type", "tool"}, {"name", json_tool_name(*request.response_format)}};
    else if (request.tool_choice) body["tool_choice"] = Json{{"type", request.tool_choice->mode}};
  }
  if (options.thinking_budget) body["thinking"] = Json{{"type", "enabled"}, {"budget_tokens", *options.thinking_budget}};
  if (options.stream) body["stream"] = true;
  // Last, so that the extra body can replace keys set above. It replaces whole values: its "tools"
  // would take the place of the array built here, not extend it.
  if (request.extra_body.is_object())
    for (const auto& [key, value] : request.extra_body.items()) body[key] = value;
  return body;
}

}  // namespace qv::llm::anthropic
