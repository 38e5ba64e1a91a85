#include "provider_wires.hpp"

#include <gtest/gtest.h>

#include "json/writers.hpp"
#include "llm/anthropic/anthropic_client.hpp"
#include "llm/bedrock/bedrock_client.hpp"
#include "llm/bedrock/event_stream.hpp"
#include "llm/bedrock/sigv4.hpp"
#include "llm/codex/chatgpt_backend.hpp"
#include "llm/gemini/gemini_client.hpp"
#include "llm/openai_chat/openai_chat_client.hpp"
#include "llm/openai_responses/openai_responses_client.hpp"

namespace qv::llm::test {

namespace {

using qv::test::FakeHttpServer;

std::string sse(const Json& data, const std::string& event = "") {
  std::string out;
  if (!event.empty()) out += "event: " + event + "\n";
  return out + "data: " + json::dumps_compact(data, false) + "\n\n";
}

// The same event with its name taken from its "type", as the typed protocols write them.
std::string typed(const Json& data) { return sse(data, data.value("type", "")); }

const Json kSchema = Json::parse(R"({"type":"object","properties":{"title":{"type":"string"}},"required":["title"],"additionalProperties":false})");

Json args_of(const ToolCall& call) { return Json::parse(call.arguments); }

// ---- OpenAI chat completions ----

Wire chat_wire() {
  Wire w;
  w.name = "openai_chat";
  w.model = "gpt-5-mini";
  w.make = [](const FakeHttpServer& server, const GenerationDefaults& generation) -> std::unique_ptr<LlmClient> {
    openai_chat::OpenAiChatConfig config;
    config.base_url = server.url("/v1");
    config.api_key = "sk-chat-secret";
    config.timeout = std::chrono::seconds(20);
    config.generation = generation;
    return std::make_unique<openai_chat::OpenAiChatClient>(config);
  };
  w.blocking_target = w.stream_target = "/v1/chat/completions";
  w.auth = {"authorization", "Bearer sk-chat-secret"};
  w.secret = "sk-chat-secret";
  w.text_answer = [](const std::string& text, bool cut) {
    return Json{{"id", "c1"},
                {"choices", Json::array({Json{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}, {"finish_reason", cut ? "length" : "stop"}}})},
                {"usage", {{"prompt_tokens", 5}, {"completion_tokens", 2}, {"total_tokens", 7}}}};
  };
  w.stream_answer = [](const StreamScript& s) {
    auto delta = [](Json d, Json finish = nullptr) {
      return Json{{"choices", Json::array({Json{{"index", 0}, {"delta", std::move(d)}, {"finish_reason", std::move(finish)}}})}};
    };
    std::string out = sse(delta(Json{{"role", "assistant"}, {"reasoning_content", s.thinking}}));
    for (const auto& c : s.chunks) out += sse(delta(Json{{"content", c}}));
    out += sse(delta(Json::object(), s.cut ? "length" : "stop"));
    out += sse(Json{{"choices", Json::array()}, {"usage", {{"prompt_tokens", 5}, {"completion_tokens", 9}}}});
    return out + "data: [DONE]\n\n";
  };
  w.tool_call_answer = [](const ToolCall& call) {
    Json message{{"role", "assistant"}, {"content", nullptr},
                 {"tool_calls", Json::array({Json{{"id", call.id}, {"type", "function"}, {"function", {{"name", call.name}, {"arguments", call.arguments}}}}})}};
    return Json{{"choices", Json::array({Json{{"index", 0}, {"message", message}, {"finish_reason", "tool_calls"}}})}};
  };
  w.json_answer = [t = w.text_answer](const std::string& json_text) { return t(json_text, false); };
  w.error_body = [](int, const std::string& message) { return Json{{"error", {{"message", message}, {"type", "invalid_request_error"}}}}; };
  w.answered_call_id = "call_1";
  w.unknown_event = sse(Json{{"object", "chat.completion.chunk"}, {"system_fingerprint", "fp"}});
  w.has_closing_event = false;  // the [DONE] marker is optional in practice

  w.plain = {{"/model", "gpt-5-mini"},
             {"/messages/0", {{"role", "system"}, {"content", "Be brief."}}},
             {"/messages/1", {{"role", "user"}, {"content", "Hello"}}},
             // a reasoning family: the output limit goes in the field it accepts
             {"/max_completion_tokens", 16384},
             {"/max_tokens", ABSENT},
             {"/reasoning_effort", ABSENT}};
  w.image = {{"/messages/0/content/0", {{"type", "text"}, {"text", "look"}}},
             {"/messages/0/content/1/image_url/url", "data:image/png;base64,iVBORw=="},
             {"/messages/0/content/2/image_url/url", "https://x.test/a.jpg"}};
  w.tool_round = {{"/tools/0/function/name", "get_weather"},
                  {"/tools/0/function/parameters", Json::parse(R"({"type":"object","properties":{"city":{"type":"string"}}})")},
                  {"/tools/1", ABSENT},
                  {"/tool_choice", "auto"},
                  {"/messages/1/tool_calls/0", {{"id", "call_1"}, {"type", "function"}, {"function", {{"name", "get_weather"}, {"arguments", R"({"city":"Paris"})"}}}}},
                  {"/messages/2", {{"role", "tool"}, {"tool_call_id", "call_1"}, {"content", "sunny"}}}};
  w.json_schema = {{"/response_format", {{"type", "json_schema"}, {"json_schema", {{"name", "answer"}, {"schema", kSchema}, {"strict", false}}}}}};
  w.reasoning_on = {{"/reasoning_effort", "high"}};
  w.reasoning_off = {{"/reasoning_effort", "minimal"}};
  w.web_search = {{"/web_search_options", Json::object()}};
  return w;
}

// ---- OpenAI Responses (and Azure) ----

Json responses_object(Json output, bool cut) {
  return Json{{"id", "resp_1"},
              {"object", "response"},
              {"status", cut ? "incomplete" : "completed"},
              {"incomplete_details", cut ? Json{{"reason", "max_output_tokens"}} : Json(nullptr)},
              {"output", std::move(output)},
              {"usage", {{"input_tokens", 5}, {"output_tokens", 2}, {"total_tokens", 7}}}};
}

Wire responses_wire(bool azure) {
  Wire w;
  w.name = azure ? "azure" : "openai_responses";
  w.model = "gpt-5-mini";
  const std::string secret = azure ? "azure-key-secret" : "sk-resp-secret";
  w.make = [azure, secret](const FakeHttpServer& server, const GenerationDefaults& generation) -> std::unique_ptr<LlmClient> {
    openai_responses::OpenAiResponsesConfig config;
    if (azure) {
      config = openai_responses::azure_responses_config(secret, "2025-04-01-preview", std::nullopt, server.url("/openai/v1"),
                                                        "prod-deployment");
    } else {
      config = openai_responses::openai_responses_config(secret);
      config.url = server.url("/v1/responses");
    }
    config.timeout = std::chrono::seconds(20);
    config.generation = generation;
    return std::make_unique<openai_responses::OpenAiResponsesClient>(config);
  };
  w.blocking_target = w.stream_target = azure ? "/openai/v1/responses?api-version=2025-04-01-preview" : "/v1/responses";
  w.auth = azure ? std::pair<std::string, std::string>{"api-key", secret} : std::pair<std::string, std::string>{"authorization", "Bearer " + secret};
  w.secret = secret;
  w.text_answer = [](const std::string& text, bool cut) {
    return responses_object(
        Json::array({Json{{"type", "message"}, {"id", "msg_1"}, {"role", "assistant"},
                          {"content", Json::array({Json{{"type", "output_text"}, {"text", text}, {"annotations", Json::array()}}})}}}),
        cut);
  };
  w.stream_answer = [](const StreamScript& s) {
    std::string out = typed(Json{{"type", "response.created"}, {"response", {{"id", "resp_1"}, {"status", "in_progress"}}}});
    out += typed(Json{{"type", "response.output_item.added"}, {"output_index", 0}, {"item", {{"type", "reasoning"}, {"id", "rs_1"}}}});
    out += typed(Json{{"type", "response.reasoning_summary_text.delta"}, {"output_index", 0}, {"delta", s.thinking}});
    out += typed(Json{{"type", "response.output_item.added"}, {"output_index", 1}, {"item", {{"type", "message"}, {"id", "msg_1"}}}});
    for (const auto& c : s.chunks)
      out += typed(Json{{"type", "response.output_text.delta"}, {"output_index", 1}, {"item_id", "msg_1"}, {"delta", c}});
    Json done = responses_object(Json::array(), s.cut);
    out += typed(Json{{"type", s.cut ? "response.incomplete" : "response.completed"}, {"response", done}});
    return out;
  };
  w.tool_call_answer = [](const ToolCall& call) {
    return responses_object(Json::array({Json{{"type", "function_call"}, {"id", "fc_1"}, {"call_id", call.id}, {"name", call.name}, {"arguments", call.arguments}}}),
                            false);
  };
  w.json_answer = [t = w.text_answer](const std::string& json_text) { return t(json_text, false); };
  w.error_body = [](int, const std::string& message) { return Json{{"error", {{"message", message}, {"type", "invalid_request_error"}, {"code", nullptr}}}}; };
  w.answered_call_id = "call_1";
  w.unknown_event = typed(Json{{"type", "response.some_future_event"}, {"sequence_number", 3}});

  w.plain = {{"/model", azure ? "prod-deployment" : "gpt-5-mini"},
             {"/instructions", "Be brief."},
             {"/input/0", {{"role", "user"}, {"content", Json::array({Json{{"type", "input_text"}, {"text", "Hello"}}})}}},
             {"/input/1", ABSENT},
             {"/max_output_tokens", 16384},
             {"/store", false},
             {"/reasoning", ABSENT}};
  w.image = {{"/input/0/content/1", {{"type", "input_image"}, {"image_url", "data:image/png;base64,iVBORw=="}}},
             {"/input/0/content/2", {{"type", "input_image"}, {"image_url", "https://x.test/a.jpg"}}}};
  w.tool_round = {{"/tools/0/name", "get_weather"},
                  {"/tools/0/type", "function"},
                  {"/tools/0/parameters", Json::parse(R"({"type":"object","properties":{"city":{"type":"string"}}})")},
                  {"/tools/1", ABSENT},
                  {"/tool_choice", "auto"},
                  {"/input/1", {{"type", "function_call"}, {"call_id", "call_1"}, {"name", "get_weather"}, {"arguments", R"({"city":"Paris"})"}}},
                  {"/input/2", {{"type", "function_call_output"}, {"call_id", "call_1"}, {"output", "sunny"}}}};
  w.json_schema = {{"/text/format", {{"type", "json_schema"}, {"name", "answer"}, {"schema", kSchema}, {"strict", false}}}};
  w.reasoning_on = {{"/reasoning", {{"effort", "high"}, {"summary", "auto"}}}};
  w.reasoning_off = {{"/reasoning", {{"effort", "minimal"}}}};
  w.web_search = {{"/tools/0", {{"type", "web_search"}}}};
  return w;
}

// ---- Anthropic Messages ----

Wire anthropic_wire() {
  Wire w;
  w.name = "anthropic";
  w.model = "claude-sonnet-4-20250514";
  w.make = [](const FakeHttpServer& server, const GenerationDefaults& generation) -> std::unique_ptr<LlmClient> {
    anthropic::AnthropicConfig config;
    config.api_key = "sk-ant-secret";
    config.base_url = server.url("");
    config.timeout = std::chrono::seconds(20);
    config.generation = generation;
    return std::make_unique<anthropic::AnthropicClient>(config);
  };
  w.blocking_target = w.stream_target = "/v1/messages";
  w.auth = {"x-api-key", "sk-ant-secret"};
  w.secret = "sk-ant-secret";
  auto message = [](Json content, const char* stop) {
    return Json{{"id", "msg_1"}, {"type", "message"}, {"role", "assistant"}, {"content", std::move(content)},
                {"stop_reason", stop}, {"usage", {{"input_tokens", 5}, {"output_tokens", 2}}}};
  };
  w.text_answer = [message](const std::string& text, bool cut) {
    return message(Json::array({Json{{"type", "text"}, {"text", text}}}), cut ? "max_tokens" : "end_turn");
  };
  w.stream_answer = [](const StreamScript& s) {
    std::string out = typed(Json{{"type", "message_start"}, {"message", {{"id", "msg_1"}, {"content", Json::array()}, {"usage", {{"input_tokens", 5}, {"output_tokens", 1}}}}}});
    out += typed(Json{{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "thinking"}, {"thinking", ""}}}});
    out += typed(Json{{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "thinking_delta"}, {"thinking", s.thinking}}}});
    out += typed(Json{{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "signature_delta"}, {"signature", "sig"}}}});
    out += typed(Json{{"type", "content_block_stop"}, {"index", 0}});
    out += typed(Json{{"type", "ping"}});
    out += typed(Json{{"type", "content_block_start"}, {"index", 1}, {"content_block", {{"type", "text"}, {"text", ""}}}});
    for (const auto& c : s.chunks)
      out += typed(Json{{"type", "content_block_delta"}, {"index", 1}, {"delta", {{"type", "text_delta"}, {"text", c}}}});
    out += typed(Json{{"type", "content_block_stop"}, {"index", 1}});
    out += typed(Json{{"type", "message_delta"}, {"delta", {{"stop_reason", s.cut ? "max_tokens" : "end_turn"}}}, {"usage", {{"output_tokens", 9}}}});
    out += typed(Json{{"type", "message_stop"}});
    return out;
  };
  w.tool_call_answer = [message](const ToolCall& call) {
    return message(Json::array({Json{{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", args_of(call)}}}), "tool_use");
  };
  w.json_answer = [message](const std::string& json_text) {
    return message(Json::array({Json{{"type", "tool_use"}, {"id", "toolu_9"}, {"name", "answer"}, {"input", Json::parse(json_text)}}}), "tool_use");
  };
  w.error_body = [](int, const std::string& text) { return Json{{"type", "error"}, {"error", {{"type", "invalid_request_error"}, {"message", text}}}}; };
  w.answered_call_id = "call_1";
  w.unknown_event = typed(Json{{"type", "content_block_mystery"}, {"index", 7}});

  w.plain = {{"/model", "claude-sonnet-4-20250514"},
             {"/max_tokens", 16384},
             {"/system", "Be brief."},
             {"/messages/0", {{"role", "user"}, {"content", Json::array({Json{{"type", "text"}, {"text", "Hello"}}})}}},
             {"/messages/1", ABSENT},
             {"/thinking", ABSENT}};
  w.image = {{"/messages/0/content/1", {{"type", "image"}, {"source", {{"type", "base64"}, {"media_type", "image/png"}, {"data", "iVBORw=="}}}}},
             {"/messages/0/content/2", {{"type", "image"}, {"source", {{"type", "url"}, {"url", "https://x.test/a.jpg"}}}}}};
  w.tool_round = {{"/tools/0", {{"name", "get_weather"}, {"description", "Looks up the weather"},
                                {"input_schema", Json::parse(R"({"type":"object","properties":{"city":{"type":"string"}}})")}}},
                  {"/tools/1", ABSENT},
                  {"/tool_choice", {{"type", "auto"}}},
                  {"/messages/1", {{"role", "assistant"}, {"content", Json::array({Json{{"type", "tool_use"}, {"id", "call_1"}, {"name", "get_weather"}, {"input", {{"city", "Paris"}}}}})}}},
                  {"/messages/2", {{"role", "user"}, {"content", Json::array({Json{{"type", "tool_result"}, {"tool_use_id", "call_1"},
                                                                                   {"content", Json::array({Json{{"type", "text"}, {"text", "sunny"}}})}}})}}}};
  w.json_schema = {{"/tools/0/name", "answer"}, {"/tools/0/input_schema", kSchema}, {"/tool_choice", {{"type", "tool"}, {"name", "answer"}}}};
  w.reasoning_on = {{"/thinking", {{"type", "enabled"}, {"budget_tokens", 4000}}}};
  w.reasoning_off = {{"/thinking", ABSENT}};
  w.web_search = {{"/tools/0", {{"type", "web_search_20250305"}, {"name", "web_search"}, {"max_uses", 5}}}};
  w.searches_before_schema_answer = true;
  return w;
}

// ---- Gemini (Google AI, and Vertex in its two forms) ----

enum class GeminiKind { google, vertex_key, vertex_project };

Json gemini_chunk(Json parts, const char* finish, bool usage) {
  Json candidate{{"content", {{"role", "model"}, {"parts", std::move(parts)}}}, {"index", 0}};
  if (finish) candidate["finishReason"] = finish;
  Json chunk{{"candidates", Json::array({candidate})}};
  if (usage) chunk["usageMetadata"] = {{"promptTokenCount", 5}, {"candidatesTokenCount", 2}, {"thoughtsTokenCount", 3}, {"totalTokenCount", 10}};
  return chunk;
}

Wire gemini_wire(GeminiKind kind) {
  Wire w;
  w.name = kind == GeminiKind::google ? "google" : kind == GeminiKind::vertex_key ? "vertex_key" : "vertex_project";
  w.model = kind == GeminiKind::google ? "models/gemini-2.5-flash" : "gemini-2.5-flash";
  w.secret = kind == GeminiKind::vertex_project ? "ya29.token-secret" : "AIza-secret";
  w.make = [kind](const FakeHttpServer& server, const GenerationDefaults& generation) -> std::unique_ptr<LlmClient> {
    gemini::GeminiConfig config;
    if (kind == GeminiKind::google) {
      config = gemini::google_config("AIza-secret");
      config.models_url = server.url("/v1beta/models");
    } else if (kind == GeminiKind::vertex_key) {
      config = gemini::vertex_key_config("AIza-secret", server.url("/v1"));
    } else {
      config = gemini::vertex_project_config("my-project", "europe-west4", server.url("/v1"), [] { return std::string("ya29.token-secret"); });
    }
    config.timeout = std::chrono::seconds(20);
    config.generation = generation;
    return std::make_unique<gemini::GeminiClient>(config);
  };
  const std::string prefix = kind == GeminiKind::google       ? "/v1beta/models/gemini-2.5-flash"
                             : kind == GeminiKind::vertex_key ? "/v1/publishers/google/models/gemini-2.5-flash"
                                                              : "/v1/projects/my-project/locations/europe-west4/publishers/google/models/gemini-2.5-flash";
  w.blocking_target = prefix + ":generateContent";
  w.stream_target = prefix + ":streamGenerateContent?alt=sse";
  w.auth = kind == GeminiKind::vertex_project ? std::pair<std::string, std::string>{"authorization", "Bearer ya29.token-secret"}
                                              : std::pair<std::string, std::string>{"x-goog-api-key", "AIza-secret"};
  w.text_answer = [](const std::string& text, bool cut) { return gemini_chunk(Json::array({Json{{"text", text}}}), cut ? "MAX_TOKENS" : "STOP", true); };
  w.stream_answer = [](const StreamScript& s) {
    std::string out = sse(gemini_chunk(Json::array({Json{{"text", s.thinking}, {"thought", true}}}), nullptr, false));
    for (size_t i = 0; i < s.chunks.size(); ++i) {
      const bool last = i + 1 == s.chunks.size();
      out += sse(gemini_chunk(Json::array({Json{{"text", s.chunks[i]}}}), last ? (s.cut ? "MAX_TOKENS" : "STOP") : nullptr, last));
    }
    return out;
  };
  w.tool_call_answer = [](const ToolCall& call) {
    return gemini_chunk(Json::array({Json{{"functionCall", {{"name", call.name}, {"args", args_of(call)}}}, {"thoughtSignature", "sig-1"}}}), "STOP", true);
  };
  w.json_answer = [t = w.text_answer](const std::string& json_text) { return t(json_text, false); };
  w.error_body = [](int status, const std::string& message) { return Json{{"error", {{"code", status}, {"message", message}, {"status", "INVALID_ARGUMENT"}}}}; };
  w.answered_call_id = "call_0";  // Gemini names no call ids: the adapter numbers them
  w.unknown_event = sse(Json{{"modelVersion", "gemini-2.5-flash"}, {"responseId", "r1"}});

  w.plain = {{"/systemInstruction", {{"parts", Json::array({Json{{"text", "Be brief."}}})}}},
             {"/contents/0", {{"role", "user"}, {"parts", Json::array({Json{{"text", "Hello"}}})}}},
             {"/contents/1", ABSENT},
             {"/generationConfig/maxOutputTokens", 16384},
             {"/generationConfig/thinkingConfig", ABSENT},
             {"/model", ABSENT}};
  w.image = {{"/contents/0/parts/1", {{"inlineData", {{"mimeType", "image/png"}, {"data", "iVBORw=="}}}}},
             {"/contents/0/parts/2", {{"fileData", {{"mimeType", "image/jpeg"}, {"fileUri", "https://x.test/a.jpg"}}}}}};
  w.tool_round = {{"/tools/0/functionDeclarations/0",
                   {{"name", "get_weather"}, {"description", "Looks up the weather"},
                    {"parameters", Json::parse(R"({"type":"OBJECT","properties":{"city":{"type":"STRING"}},"propertyOrdering":["city"]})")}}},
                  {"/tools/0/functionDeclarations/1", ABSENT},
                  {"/toolConfig", {{"functionCallingConfig", {{"mode", "AUTO"}}}}},
                  {"/contents/1", {{"role", "model"}, {"parts", Json::array({Json{{"functionCall", {{"name", "get_weather"}, {"args", {{"city", "Paris"}}}}}, {"thoughtSignature", "sig-1"}}})}}},
                  {"/contents/2", {{"role", "user"}, {"parts", Json::array({Json{{"functionResponse", {{"name", "get_weather"}, {"response", {{"content", "sunny"}}}}}}})}}}};
  w.json_schema = {{"/generationConfig/responseMimeType", "application/json"},
                   {"/generationConfig/responseSchema",
                    Json::parse(R"({"type":"OBJECT","properties":{"title":{"type":"STRING"}},"propertyOrdering":["title"],"required":["title"]})")}};
  w.reasoning_on = {{"/generationConfig/thinkingConfig", {{"thinkingBudget", 4000}, {"includeThoughts", true}}}};
  w.reasoning_off = {{"/generationConfig/thinkingConfig", {{"thinkingBudget", 0}}}};
  w.web_search = {{"/tools/0", {{"google_search", Json::object()}}}};
  w.searches_before_schema_answer = true;
  return w;
}


// ---- ChatGPT backend (Responses, streamed only) ----

// A Responses object as the stream that carries it: each output item added, its text or
// arguments as deltas, the item done, then the closing event with the whole object.
std::string responses_stream_of(const Json& response) {
  std::string out = typed(Json{{"type", "response.created"}, {"response", {{"id", "resp_1"}, {"status", "in_progress"}}}});
  long long index = 0;
  for (const auto& item : response.value("output", Json::array())) {
    Json added = item;
    if (added.contains("arguments")) added["arguments"] = "";
    out += typed(Json{{"type", "response.output_item.added"}, {"output_index", index}, {"item", added}});
    if (item.value("type", "") == "message")
      for (const auto& part : item.value("content", Json::array()))
        out += typed(Json{{"type", "response.output_text.delta"}, {"output_index", index}, {"delta", part.value("text", "")}});
    if (item.value("type", "") == "function_call")
      out += typed(Json{{"type", "response.function_call_arguments.delta"}, {"output_index", index}, {"delta", item.value("arguments", "")}});
    out += typed(Json{{"type", "response.output_item.done"}, {"output_index", index}, {"item", item}});
    ++index;
  }
  return out + typed(Json{{"type", response.value("status", "") == "incomplete" ? "response.incomplete" : "response.completed"}, {"response", response}});
}

Wire chatgpt_wire() {
  Wire w = responses_wire(false);
  w.name = "chatgpt_backend";
  w.model = "gpt-5.5";
  w.make = [](const FakeHttpServer& server, const GenerationDefaults& generation) -> std::unique_ptr<LlmClient> {
    auto config = codex::chatgpt_backend_config("codex-access-secret", "acct-1");
    config.url = server.url("/backend-api/codex/responses");
    config.timeout = std::chrono::seconds(20);
    config.generation = generation;
    return std::make_unique<openai_responses::OpenAiResponsesClient>(config);
  };
  w.blocking_target = w.stream_target = "/backend-api/codex/responses";
  w.auth = {"authorization", "Bearer codex-access-secret"};
  w.secret = "codex-access-secret";
  w.blocking_reply = [](const Json& answer) { return qv::test::CannedReply::body(200, "text/event-stream", {responses_stream_of(answer)}); };
  w.plain = {{"/model", "gpt-5.5"},
             {"/instructions", "Be brief."},
             {"/input/0", {{"role", "user"}, {"content", Json::array({Json{{"type", "input_text"}, {"text", "Hello"}}})}}},
             {"/input/1", ABSENT},
             {"/max_output_tokens", ABSENT},  // the backend sets the limit itself
             {"/store", false},
             {"/stream", true},  // also for a blocking call
             {"/reasoning", ABSENT}};
  w.reasoning_off = {{"/reasoning", {{"effort", "none"}}}};
  return w;
}

// ---- Amazon Bedrock Converse ----

std::string bedrock_event(const std::string& type, const Json& payload) {
  return bedrock::encode_event_message({{":event-type", type}, {":content-type", "application/json"}, {":message-type", "event"}},
                                       json::dumps_compact(payload, false));
}

// Where each message of a binary event stream ends, read from its length prefix.
std::vector<size_t> bedrock_event_ends(const std::string& stream) {
  std::vector<size_t> ends;
  size_t at = 0;
  while (at + 4 <= stream.size()) {
    const auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(stream[at + i])); };
    at += (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    if (at > stream.size()) break;
    ends.push_back(at);
  }
  return ends;
}

constexpr const char* kBedrockModel = "us.anthropic.claude-sonnet-4-20250514-v1:0";
constexpr const char* kAccessKeyId = "AKIDEXAMPLE";
constexpr const char* kSecretKey = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";

// The request as the fake received it, signed again from what arrived: a header changed or
// added on the way, or a path signed in another encoding than sent, gives another signature.
void expect_signed_as_received(const qv::test::RecordedRequest& sent, const std::string& session_token) {
  const std::string authorization = sent.header("authorization");
  const std::string scope_start = std::string("AWS4-HMAC-SHA256 Credential=") + kAccessKeyId + "/";
  ASSERT_TRUE(authorization.starts_with(scope_start)) << authorization;
  const size_t signed_at = authorization.find("SignedHeaders=") + 14;
  const std::string signed_names = authorization.substr(signed_at, authorization.find(',', signed_at) - signed_at);
  const std::string amz_date = sent.header("x-amz-date");
  const std::string scope = amz_date.substr(0, 8) + "/us-west-2/bedrock/aws4_request";
  EXPECT_EQ(authorization.substr(scope_start.size(), scope.size()), scope);
  bedrock::SigningInput input;
  const std::string line = sent.request_line();
  input.method = line.substr(0, line.find(' '));
  const std::string target = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
  input.path = target.substr(0, target.find('?'));
  if (target.find('?') != std::string::npos) input.query = target.substr(target.find('?') + 1);
  for (size_t from = 0; from <= signed_names.size();) {
    const size_t semi = std::min(signed_names.find(';', from), signed_names.size());
    const std::string name = signed_names.substr(from, semi - from);
    input.headers.emplace_back(name, sent.header(name));
    from = semi + 1;
  }
  EXPECT_NE(signed_names.find("host"), std::string::npos);
  EXPECT_NE(signed_names.find("x-amz-date"), std::string::npos);
  if (!session_token.empty()) {
    EXPECT_EQ(sent.header("x-amz-security-token"), session_token);
    EXPECT_NE(signed_names.find("x-amz-security-token"), std::string::npos);
  }
  input.body = sent.body;
  const auto expected = bedrock::sign_v4(input, {kAccessKeyId, kSecretKey, session_token}, "us-west-2", "bedrock", amz_date);
  EXPECT_EQ(authorization, expected.authorization);
}

enum class BedrockAuth { api_key, access_keys };

Wire bedrock_wire(BedrockAuth auth) {
  Wire w;
  w.name = auth == BedrockAuth::api_key ? "bedrock_api_key" : "bedrock_access_keys";
  w.model = kBedrockModel;
  w.model_without_thinking = "us.anthropic.claude-3-5-haiku-20241022-v1:0";
  w.make = [auth](const FakeHttpServer& server, const GenerationDefaults& generation) -> std::unique_ptr<LlmClient> {
    bedrock::BedrockConfig config;
    config.region = "us-west-2";
    if (auth == BedrockAuth::api_key) {
      config.api_key = "bedrock-key-secret";
    } else {
      config.aws_access_key_id = kAccessKeyId;
      config.aws_secret_access_key = kSecretKey;
      config.aws_session_token = "session-token-value";
    }
    config.base_url = server.url("");
    config.timeout = std::chrono::seconds(20);
    config.generation = generation;
    return std::make_unique<bedrock::BedrockClient>(config);
  };
  // The model id's colon is encoded in the path (and signed encoded once more).
  w.blocking_target = "/model/us.anthropic.claude-sonnet-4-20250514-v1%3A0/converse";
  w.stream_target = "/model/us.anthropic.claude-sonnet-4-20250514-v1%3A0/converse-stream";
  if (auth == BedrockAuth::api_key) {
    w.auth = {"authorization", "Bearer bedrock-key-secret"};
    w.secret = "bedrock-key-secret";
  } else {
    w.check_auth = [](const qv::test::RecordedRequest& sent) { expect_signed_as_received(sent, "session-token-value"); };
    w.secret = kSecretKey;
  }
  auto converse = [](Json content, const char* stop) {
    return Json{{"output", {{"message", {{"role", "assistant"}, {"content", std::move(content)}}}}},
                {"stopReason", stop},
                {"usage", {{"inputTokens", 5}, {"outputTokens", 2}, {"totalTokens", 7}}},
                {"metrics", {{"latencyMs", 12}}}};
  };
  w.text_answer = [converse](const std::string& text, bool cut) {
    return converse(Json::array({Json{{"text", text}}}), cut ? "max_tokens" : "end_turn");
  };
  w.stream_answer = [](const StreamScript& s) {
    std::string out = bedrock_event("messageStart", {{"role", "assistant"}});
    out += bedrock_event("contentBlockDelta", {{"contentBlockIndex", 0}, {"delta", {{"reasoningContent", {{"text", s.thinking}}}}}});
    out += bedrock_event("contentBlockDelta", {{"contentBlockIndex", 0}, {"delta", {{"reasoningContent", {{"signature", "sig"}}}}}});
    out += bedrock_event("contentBlockStop", {{"contentBlockIndex", 0}});
    for (const auto& c : s.chunks) out += bedrock_event("contentBlockDelta", {{"contentBlockIndex", 1}, {"delta", {{"text", c}}}});
    out += bedrock_event("contentBlockStop", {{"contentBlockIndex", 1}});
    out += bedrock_event("messageStop", {{"stopReason", s.cut ? "max_tokens" : "end_turn"}});
    out += bedrock_event("metadata", {{"usage", {{"inputTokens", 5}, {"outputTokens", 9}, {"totalTokens", 14}}}, {"metrics", {{"latencyMs", 30}}}});
    return out;
  };
  w.tool_call_answer = [converse](const ToolCall& call) {
    return converse(Json::array({Json{{"toolUse", {{"toolUseId", call.id}, {"name", call.name}, {"input", args_of(call)}}}}}), "tool_use");
  };
  w.json_answer = [converse](const std::string& json_text) {
    return converse(Json::array({Json{{"toolUse", {{"toolUseId", "tooluse_9"}, {"name", "answer"}, {"input", Json::parse(json_text)}}}}}), "tool_use");
  };
  w.error_body = [](int, const std::string& message) { return Json{{"message", message}}; };
  w.answered_call_id = "call_1";
  w.unknown_event = bedrock_event("someFutureEvent", {{"p", "abc"}});
  w.keep_alive = w.unknown_event;
  w.broken_event = bedrock::encode_event_message({{":event-type", "contentBlockDelta"}, {":message-type", "event"}}, "{\"oops");
  w.event_ends = bedrock_event_ends;
  w.takes_image_urls = false;
  w.has_web_search = false;

  w.plain = {{"/messages/0", {{"role", "user"}, {"content", Json::array({Json{{"text", "Hello"}}})}}},
             {"/messages/1", ABSENT},
             {"/system", Json::array({Json{{"text", "Be brief."}}})},
             {"/inferenceConfig/maxTokens", 16384},
             {"/additionalModelRequestFields", ABSENT},
             {"/model", ABSENT}};
  w.image = {{"/messages/0/content/1", {{"image", {{"format", "png"}, {"source", {{"bytes", "iVBORw=="}}}}}}}};
  w.tool_round = {{"/toolConfig/tools/0", {{"toolSpec", {{"name", "get_weather"}, {"description", "Looks up the weather"},
                                                          {"inputSchema", {{"json", Json::parse(R"({"type":"object","properties":{"city":{"type":"string"}}})")}}}}}}},
                  {"/toolConfig/tools/1", ABSENT},
                  {"/toolConfig/toolChoice", {{"auto", Json::object()}}},
                  {"/messages/1", {{"role", "assistant"}, {"content", Json::array({Json{{"toolUse", {{"toolUseId", "call_1"}, {"name", "get_weather"}, {"input", {{"city", "Paris"}}}}}}})}}},
                  {"/messages/2", {{"role", "user"}, {"content", Json::array({Json{{"toolResult", {{"toolUseId", "call_1"}, {"content", Json::array({Json{{"text", "sunny"}}})}}}}})}}}};
  w.json_schema = {{"/toolConfig/tools/0/toolSpec/name", "answer"},
                   {"/toolConfig/tools/0/toolSpec/inputSchema/json", kSchema},
                   {"/toolConfig/toolChoice", {{"tool", {{"name", "answer"}}}}}};
  w.reasoning_on = {{"/additionalModelRequestFields/thinking", {{"type", "enabled"}, {"budget_tokens", 4000}}}};
  w.reasoning_off = {{"/additionalModelRequestFields", ABSENT}};
  return w;
}

}  // namespace

std::vector<size_t> sse_event_ends(const std::string& stream) {
  std::vector<size_t> ends;
  for (size_t at = stream.find("\n\n"); at != std::string::npos; at = stream.find("\n\n", at + 2)) ends.push_back(at + 2);
  return ends;
}

std::vector<Wire> all_wires() {
  return {chat_wire(), responses_wire(false), responses_wire(true), anthropic_wire(), gemini_wire(GeminiKind::google),
          gemini_wire(GeminiKind::vertex_key), gemini_wire(GeminiKind::vertex_project), chatgpt_wire(),
          bedrock_wire(BedrockAuth::api_key), bedrock_wire(BedrockAuth::access_keys)};
}

}  // namespace qv::llm::test
