/*
 * Turns a model's answer, whether raw JSON, typed content or a whole message, into plain text or a
 * JSON object; an empty optional means nothing usable was found. The text readers join pieces in
 * order with no separator. The structured readers pass that text through the lenient JSON reader
 * and keep the result only if it is an object. No state is kept between calls.
 */
#include "ai/calls/content_readers.hpp"

#include "json/lenient_reader.hpp"
#include "json/writers.hpp"

namespace qv::ai::calls {
namespace {

std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// Parts that are not text are skipped without a trace, so a message made only of those yields an
// empty string.
std::string parts_text(const std::vector<llm::Part>& parts) {
  std::string out;
  for (const auto& part : parts)
    if (const auto* text = std::get_if<llm::TextPart>(&part)) out += text->text;
  return out;
}

std::optional<Json> object_from_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto value = json::read_lenient_json(*text);
  // Valid JSON that is not an object, such as [1, 2], is refused too.
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> extract_text(const Json& content) {
  if (content.is_null()) return std::nullopt;
  // A plain string is returned even when empty, unlike an array whose pieces join to nothing.
  if (content.is_string()) return content.get<std::string>();
  if (content.is_array()) {
    std::string out;
    for (const auto& item : content) {
      // Items of other kinds are passed over: ["a", {"text": "b"}, 3] gives "ab".
      if (item.is_string()) out += item.get<std::string>();
      else if (item.is_object())
        if (const auto it = item.find("text"); it != item.end() && it->is_string()) out += it->get<std::string>();
    }
    return non_empty(std::move(out));
  }
  if (content.is_object())
    if (const auto it = content.find("text"); it != content.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

std::optional<std::string> extract_text(const llm::Content& content) {
  if (std::holds_alternative<std::monostate>(content)) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&content)) return *text;
  std::string out;
  for (const auto& item : std::get<std::vector<llm::ContentItem>>(content))
    out += std::holds_alternative<std::string>(item) ? std::get<std::string>(item) : std::get<llm::TextPart>(item).text;
  return non_empty(std::move(out));
}

std::optional<std::string> extract_text(const llm::Message& message) {
  return std::visit(
      [](const auto& m) -> std::optional<std::string> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, llm::SystemMessage>) {
          return m.text;
        } else if constexpr (std::is_same_v<M, llm::AssistantMessage>) {
          if (!m.texts) return std::nullopt;
          std::string out;
          for (const auto& t : *m.texts) out += t;
          return non_empty(std::move(out));
        } else {
          return non_empty(parts_text(m.parts));
        }
      },
      message);
}

std::optional<Json> extract_structured_content(const Json& content) {
  if (content.is_null()) return std::nullopt;
  // An object is taken whole, even if it has a "text" field that itself holds JSON.
  if (content.is_object()) return content;
  return object_from_text(extract_text(content));
}

std::optional<Json> extract_structured_content(const llm::Content& content) { return object_from_text(extract_text(content)); }

std::optional<std::string> serialize_structured_content(const llm::Content& content) {
  if (auto object = extract_structured_content(content)) return json::dumps_spaced(*object, false);
  // The emptiness check is needed because extract_text hands back an empty string content as it
  // is.
  if (auto text = extract_text(content); text && !text->empty()) return text;
  return std::nullopt;
}

std::optional<std::string> message_content_to_text(const llm::Content& content) {
  return non_empty(llm::content_text(content));
}

}  // namespace qv::ai::calls
