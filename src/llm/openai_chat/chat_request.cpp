/*
 * Translates a provider-neutral request into the JSON body of a chat-completions call. Each
 * message goes through the MessageJson visitor, which picks the role and the content form; tools,
 * response format, limits and streaming options follow as top-level fields, mostly left out when
 * not asked for. The request's extra fields are written last and so win over all the others. A
 * tool result holding an image ends the build with an LlmError.
 */
#include "llm/openai_chat/chat_request.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "llm/llm_error.hpp"
#include "llm/tool_offered.hpp"
#include "util/crypto.hpp"

namespace qv::llm::openai_chat {

namespace {

std::string image_url(const ImagePart& image) {
  if (image.is_url()) return image.url;
  // Inline bytes travel inside the URL itself: the bytes `abc` as image/png become
  // `data:image/png;base64,YWJj`.
  return "data:" + image.mime_type + ";base64," + util::crypto::base64_encode(image.data);
}

Json part_json(const Part& part) {
  if (const auto* text = std::get_if<TextPart>(&part)) return Json{{"type", "text"}, {"text", text->text}};
  return Json{{"type", "image_url"}, {"image_url", Json{{"url", image_url(std::get<ImagePart>(part))}}}};
}

// A lone text is sent as a plain string, the form every compatible server accepts.
Json user_content(const std::vector<Part>& parts) {
  // A single image still goes as a one-element array, and no parts at all give an empty array.
  if (parts.size() == 1 && std::holds_alternative<TextPart>(parts.front())) return std::get<TextPart>(parts.front()).text;
  Json content = Json::array();
  for (const auto& part : parts) content.push_back(part_json(part));
  return content;
}

// Tool results may only hold text in this protocol.
Json tool_content(const ToolResponseMessage& message) {
  std::string text;
  for (const auto& part : message.parts) {
    const auto* t = std::get_if<TextPart>(&part);
    if (!t) throw LlmError(400, "Tool responses cannot carry images in the chat-completions protocol");
    text += t->text;
  }
  return text;
}

Json tool_call_json(const ToolCall& call) {
  // The arguments stay a JSON string holding the model's own text; they are not parsed into an
  // object here.
  return Json{{"id", call.id}, {"type", "function"}, {"function", Json{{"name", call.name}, {"arguments", call.arguments}}}};
}

struct MessageJson {
  Json operator()(const SystemMessage& m) const { return Json{{"role", "system"}, {"content", m.text}}; }
  Json operator()(const UserMessage& m) const { return Json{{"role", "user"}, {"content", user_content(m.parts)}}; }
  Json operator()(const AssistantMessage& m) const {
    // Content stays null when the turn has no texts, as when it only called tools; a present but
    // empty list gives an empty string instead.
    Json out{{"role", "assistant"}, {"content", nullptr}};
    if (m.texts) {
      std::string text;
      for (const auto& t : *m.texts) text += t;
      out["content"] = text;
    }
    if (!m.tool_calls.empty()) {
      Json calls = Json::array();
      for (const auto& call : m.tool_calls) calls.push_back(tool_call_json(call));
      out["tool_calls"] = std::move(calls);
    }
    return out;
  }
  Json operator()(const ToolResponseMessage& m) const {
    return Json{{"role", "tool"}, {"tool_call_id", m.tool_call_id}, {"content", tool_content(m)}};
  }
};

// The protocol's own effort names; "max" is its highest one.
std::optional<std::string> wire_effort(const Reasoning& reasoning) {
  // No value makes the caller leave out `reasoning_effort`, so an unset effort and the default one
  // send the same body.
  if (!reasoning.effort || *reasoning.effort == ReasoningEffort::default_effort) return std::nullopt;
  if (*reasoning.effort == ReasoningEffort::max) return "xhigh";
  return std::string(reasoning_effort_name(*reasoning.effort));
}

}  // namespace

Json chat_message(const Message& message) { return std::visit(MessageJson{}, message); }

Json chat_completions_body(const GenerateRequest& request, const ChatBodyOptions& options) {
  Json body = Json::object();
  body["model"] = request.model;
  Json messages = Json::array();
  for (const auto& message : request.messages) messages.push_back(chat_message(message));
  body["messages"] = std::move(messages);

  // Allowed names are enforced by offering only those tools: a plain "auto" choice is the one
  // form every compatible server understands.
  const ToolChoice* choice = request.tool_choice ? &*request.tool_choice : nullptr;
  Json tools = Json::array();
  bool web_search = false;
  for (const auto& tool : request.tools) {
    if (std::holds_alternative<WebSearchTool>(tool)) {
      // Web search is no function entry: it skips the tool_offered() filter and is sent as its own
      // top-level field, once however often it is listed.
      web_search = true;
      continue;
    }
    const auto& fn = std::get<FunctionTool>(tool);
    if (!tool_offered(request.tool_choice, fn.name)) continue;
    tools.push_back(Json{{"type", "function"},
                         {"function", Json{{"name", fn.name}, {"description", fn.description},
                                           {"parameters", fn.parameters}, {"strict", fn.strict}}}});
  }
  // The choice is sent only along with tools. When the filter leaves none, both fields are
  // omitted, even if the request named a choice.
  if (!tools.empty()) {
    body["tools"] = std::move(tools);
    if (choice) body["tool_choice"] = choice->mode;
  }
  if (web_search) body["web_search_options"] = Json::object();

  if (request.response_format) {
    const auto& format = *request.response_format;
    body["response_format"] = Json{{"type", "json_schema"},
                                   {"json_schema", Json{{"name", format.name}, {"schema", format.schema}, {"strict", format.strict}}}};
  }
  // The caller supplies the field's name as well as its value; without a limit neither is sent.
  if (options.max_tokens) body[options.max_tokens_field] = *options.max_tokens;
  if (auto effort = wire_effort(options.reasoning)) body["reasoning_effort"] = *effort;
  if (options.stream) {
    body["stream"] = true;
    // Without this option the protocol's streamed chunks carry no token usage.
    body["stream_options"] = Json{{"include_usage", true}};
  }
  // Values replace whole top-level fields and are not merged: an extra `stream_options` of `{}`
  // would drop `include_usage`. Anything but an object is ignored.
  if (request.extra_body.is_object())
    for (const auto& [key, value] : request.extra_body.items()) body[key] = value;
  return body;
}

}  // namespace qv::llm::openai_chat
