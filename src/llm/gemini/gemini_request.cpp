/*
 * Builds the JSON body of a generateContent call from a provider-neutral request. One visitor
 * walks the messages in order, sets system text aside, turns the rest into user and model turns,
 * and remembers the name behind each tool call so that a later tool response can be sent under it.
 * Tools, tool choice and generation options are then added around those turns, with schemas passed
 * through to_gemini_schema, and the caller's extra body is laid over the result last.
 */
#include "llm/gemini/gemini_request.hpp"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "llm/gemini/gemini_schema.hpp"
#include "llm/tool_offered.hpp"
#include "util/crypto.hpp"
#include "json/parse.hpp"

namespace qv::llm::gemini {

namespace {

// A URL image is handed over by reference; its type is guessed from the file name, which is
// what the service itself would do for a plain web address.
std::string mime_type_for_url(const std::string& url) {
  // Query and fragment are cut first, so "/a/Photo.PNG?w=200" still ends in ".png" once lowered.
  // With neither present, find_first_of gives npos and the whole URL is kept.
  std::string path = url.substr(0, url.find_first_of("?#"));
  for (auto& c : path)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static const std::pair<const char*, const char*> kTypes[] = {
      {".png", "image/png"}, {".webp", "image/webp"}, {".gif", "image/gif"}, {".heic", "image/heic"}, {".heif", "image/heif"}};
  for (const auto& [ext, type] : kTypes)
    if (path.ends_with(ext)) return type;
  // Any other ending lands here, ".jpg" and a name without an extension included.
  return "image/jpeg";
}

Json part_json(const Part& part) {
  if (const auto* text = std::get_if<TextPart>(&part)) return Json{{"text", text->text}};
  const auto& image = std::get<ImagePart>(part);
  if (image.is_url()) return Json{{"fileData", Json{{"mimeType", mime_type_for_url(image.url)}, {"fileUri", image.url}}}};
  return Json{{"inlineData", Json{{"mimeType", image.mime_type}, {"data", util::crypto::base64_encode(image.data)}}}};
}

Json parts_json(const std::vector<Part>& parts) {
  Json out = Json::array();
  for (const auto& part : parts) out.push_back(part_json(part));
  return out;
}

// One instance must see the whole conversation, in order: tool_names and the last turn carry over
// from message to message. It writes through references into gemini_body's locals.
struct Contents {
  Json& contents;
  std::string& system;
  std::map<std::string, std::string> tool_names;  // tool-call id -> function name

  // Parts join the last turn when the role is the same, so two tool responses in a row, or one
  // followed by a user message, become a single user turn. Without parts no turn is added, as for
  // an assistant message with neither text nor calls.
  void add(const char* role, Json parts) {
    if (parts.empty()) return;
    if (!contents.empty() && contents.back()["role"] == role) {
      for (auto& part : parts) contents.back()["parts"].push_back(std::move(part));
      return;
    }
    contents.push_back(Json{{"role", role}, {"parts", std::move(parts)}});
  }

  void operator()(const SystemMessage& m) {
    if (!system.empty()) system += "\n\n";
    system += m.text;
  }
  void operator()(const UserMessage& m) { add("user", parts_json(m.parts)); }
  void operator()(const AssistantMessage& m) {
    Json parts = Json::array();
    if (m.texts) {
      std::string text;
      for (const auto& t : *m.texts) text += t;
      if (!text.empty()) parts.push_back(Json{{"text", text}});
    }
    for (const auto& call : m.tool_calls) {
      // Arguments are stored as text; whatever does not parse to an object is sent as {}, so
      // "args" is an object in every case.
      Json args = qv::json::parse_or_discarded(call.arguments);
      Json part{{"functionCall", Json{{"name", call.name}, {"args", args.is_object() ? args : Json::object()}}}};
      if (!call.signature.empty()) part["thoughtSignature"] = call.signature;
      parts.push_back(std::move(part));
      tool_names[call.id] = call.name;
    }
    add("model", std::move(parts));
  }
  void operator()(const ToolResponseMessage& m) {
    std::string text;
    for (const auto& part : m.parts)
      if (const auto* t = std::get_if<TextPart>(&part)) text += t->text;
    auto name = tool_names.find(m.tool_call_id);
    // A response whose call was not seen earlier in the conversation goes out under its tool-call
    // id instead of a function name.
    Json response{{"name", name != tool_names.end() ? name->second : m.tool_call_id}, {"response", Json{{"content", text}}}};
    add("user", Json::array({Json{{"functionResponse", std::move(response)}}}));
  }
};

}  // namespace

Json gemini_body(const GenerateRequest& request, const GeminiBodyOptions& options) {
  Json body = Json::object();
  Json contents = Json::array();
  std::string system;
  Contents visitor{contents, system, {}};
  for (const auto& message : request.messages) std::visit(visitor, message);
  body["contents"] = std::move(contents);
  if (!system.empty()) body["systemInstruction"] = Json{{"parts", Json::array({Json{{"text", system}}})}};

  Json declarations = Json::array();
  bool web_search = false;
  for (const auto& tool : request.tools) {
    if (std::holds_alternative<WebSearchTool>(tool)) {
      web_search = true;
      continue;
    }
    const auto& fn = std::get<FunctionTool>(tool);
    if (!tool_offered(request.tool_choice, fn.name)) continue;
    declarations.push_back(Json{{"name", fn.name}, {"description", fn.description}, {"parameters", to_gemini_schema(fn.parameters)}});
  }
  Json tools = Json::array();
  if (!declarations.empty()) tools.push_back(Json{{"functionDeclarations", std::move(declarations)}});
  if (web_search) tools.push_back(Json{{"google_search", Json::object()}});
  if (!tools.empty()) body["tools"] = std::move(tools);
  // Declarations are pushed before google_search, so the first entry alone tells whether functions
  // are offered. The mode is the same for every choice; the choice takes effect through
  // tool_offered above.
  if (request.tool_choice && body.contains("tools") && body["tools"][0].contains("functionDeclarations"))
    body["toolConfig"] = Json{{"functionCallingConfig", Json{{"mode", "AUTO"}}}};

  Json generation = Json::object();
  generation["maxOutputTokens"] = options.max_output_tokens;
  if (request.response_format) {
    generation["responseMimeType"] = "application/json";
    generation["responseSchema"] = to_gemini_schema(request.response_format->schema);
  }
  if (options.thinking_config.is_object()) generation["thinkingConfig"] = options.thinking_config;
  body["generationConfig"] = std::move(generation);

  // Replaces whole top-level keys: an extra "generationConfig" holding only a temperature drops
  // maxOutputTokens and everything else set above.
  if (request.extra_body.is_object())
    for (const auto& [key, value] : request.extra_body.items()) body[key] = value;
  return body;
}

}  // namespace qv::llm::gemini
