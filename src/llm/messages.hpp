#pragma once
// The conversation a model call passes: typed messages made of parts, and the tool calls a
// model answers with. Adapters translate these into each provider's wire format.
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv::llm {

struct TextPart {
  std::string text;
  bool operator==(const TextPart&) const = default;
};

// An image given either inline (raw bytes and their MIME type) or by URL.
struct ImagePart {
  std::string data;       // raw bytes when given inline
  std::string mime_type;  // e.g. "image/png"; set with `data`
  std::string url;        // set instead of data/mime_type
  static ImagePart from_bytes(std::string bytes, std::string mime_type) { return {std::move(bytes), std::move(mime_type), {}}; }
  static ImagePart from_url(std::string url) { return {{}, {}, std::move(url)}; }
  bool is_url() const { return !url.empty(); }
  bool operator==(const ImagePart&) const = default;
};

using Part = std::variant<TextPart, ImagePart>;

struct ToolCall {
  std::string id;
  std::string name;
  std::string arguments;  // JSON text exactly as the model wrote it
  // Opaque state some providers need back when the call is replayed in a later request (a
  // thought signature); empty for most.
  std::string signature = {};
  bool operator==(const ToolCall&) const = default;
};

struct SystemMessage {
  std::string text;
  bool operator==(const SystemMessage&) const = default;
};

struct UserMessage {
  std::vector<Part> parts;
  static UserMessage of_text(std::string text) { return {{TextPart{std::move(text)}}}; }
  bool operator==(const UserMessage&) const = default;
};

struct AssistantMessage {
  std::optional<std::vector<std::string>> texts;  // none: the turn only called tools
  std::vector<ToolCall> tool_calls;
  bool operator==(const AssistantMessage&) const = default;
};

struct ToolResponseMessage {
  std::string tool_call_id;
  std::vector<Part> parts;
  bool operator==(const ToolResponseMessage&) const = default;
};

using Message = std::variant<SystemMessage, UserMessage, AssistantMessage, ToolResponseMessage>;

// What a model answered: nothing, a text, or a list of texts and text parts (providers that
// answer in blocks). Under a JSON-schema response format the text is the JSON document.
using ContentItem = std::variant<std::string, TextPart>;
using Content = std::variant<std::monostate, std::string, std::vector<ContentItem>>;

// The content as a list of text parts: a text becomes one part (none when empty), a list keeps
// its order with each text turned into a part.
std::vector<TextPart> normalize_content(const Content& content);

// The texts of the normalised content, concatenated.
std::string content_text(const Content& content);

}  // namespace qv::llm
